#include "platform/qel/qel_font.h"

// Not built yet: nothing is drawn.
BOOL QelFontLoad(const char*) noexcept { return 0; }
void QelFontUnload() noexcept {}
BOOL QelExFontLoad(const char*) noexcept { return 0; }
void QelExFontUnload() noexcept {}
void QelFontBegin() noexcept {}
void QelFontEnd() noexcept {}
void QelFontSetType(u32) noexcept {}
u32 QelFontGetType() noexcept { return 0; }
void QelFontSetFontSize(u32) noexcept {}
u32 QelFontGetFontSize() noexcept { return 0; }
void QelFontSetEffect(u32) noexcept {}
u32 QelFontGetEffect() noexcept { return 0; }
void QelFontSetColor(u32, u32) noexcept {}
void QelFontGetColor(u32*, u32*) noexcept {}
void QelFontGetSize(const char*, i32*, i32*) noexcept {}
BOOL QelFontDrawText(u32*, const char*, i32, i32, i32, i32) noexcept { return 0; }
BOOL QelFontHasDrawTextRect() noexcept { return 0; }
void QelFontGetDrawTextRect(QelRect*) noexcept {}
i32 QelDrawTextStepX(u32) noexcept { return 0; }
u32 QelSpriteCreateText(u32, const char*, i32, u32) noexcept { return 0; }
BOOL QelSpriteCreateTextEx(u32, const char*, i32, i32, u32) noexcept { return 0; }
void qel::FontUseBoxFont(bool) noexcept {}
void qel::FontSetFaceFiles(const std::string &, const std::string &) noexcept {}
void qel::FontReset() noexcept {}
