// Placeholder: the button objects are being built.
#include "platform/qel/qel_button.h"

u32 QelButtonCreateEx(u32, u32, u32) noexcept { return 0; }
BOOL QelButtonEntry(u32, u32) noexcept { return FALSE; }
BOOL QelButtonEntryEx(u32, u32, u32) noexcept { return FALSE; }
void QelButtonDelete(u32, u32) noexcept {}
void QelButtonRelease(u32) noexcept {}
u32 QelButtonGetReaction(u32, QelButtonReaction* r) noexcept {
  if (r != nullptr) *r = {};
  return 0;
}
BOOL QelButtonHitTest(u32, i32, i32) noexcept { return FALSE; }
u32 QelButtonGetHitSprite(u32, i32, i32) noexcept { return 0; }
void QelButtonSetReaction(u32, u32) noexcept {}
void QelButtonCtrl(u32, u32, u32) noexcept {}
void QelButtonSetPos(u32, u32, u32) noexcept {}
void QelButtonReset(u32, u32) noexcept {}
void QelButtonMode(u32) noexcept {}
u32 QelButtonIsProcessing(u32) noexcept { return 0; }

namespace qel {
void ButtonReset() noexcept {}
u32 ButtonLiveCount() noexcept { return 0; }
u32 ButtonEntryCount(u32) noexcept { return 0; }
}  // namespace qel
