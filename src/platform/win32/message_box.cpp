// Placeholder until the message-box module lands.
#include "platform/win32/message_box.h"

int MessageBoxA(HWND, LPCSTR, LPCSTR, UINT) noexcept { return 0; }
HWND GetActiveWindow() noexcept { return nullptr; }
namespace win32 {
void DialogModeSet(DialogMode) noexcept {}
DialogMode DialogModeGet() noexcept { return DialogMode::Headless; }
void DialogAnswerPush(int, const std::string&) noexcept {}
void DialogAnswersClear() noexcept {}
bool BoxButtonsOf(UINT, BoxButtons&) { return false; }
std::vector<BoxRecord> BoxRecords() { return {}; }
void BoxRecordsClear() noexcept {}
DWORD BootModeAsk(const char*, int, int) noexcept { return 0; }
}  // namespace win32
