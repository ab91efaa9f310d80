// The miscellaneous commands of category 18: opening a page or a document,
// the window title and message boxes, timing, the global flag, begin-skip,
// a few platform counters, and the stubs of a web service the engine does
// not offer.
#include <cstring>

#include "core/advance_bits.h"
#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/system_data_format.h"
#include "general/general_commands.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_file.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_time.h"
#include "platform/qel/qel_window.h"
#include "platform/qel/qel_work.h"
#include "platform/win32/message_box.h"
#include "platform/win32/shell_open.h"
#include "platform/qel/qel_window.h"
#include "text/text_window.h"

namespace {

// Process-wide, not saved.
u8 g_globalFlag = 0;

// A sleep longer than this is a script fault, not a pause: the game would
// look hung.
constexpr u32 kMaxSleepMs = 10'000;

// Texts of a title and a message box: 515 characters and the terminator.
constexpr u32 kBoxTextSize = kTextArgHeaderSize + 516;
// A title has a smaller limit than the box texts: 256 bytes after the header.
constexpr u32 kTitleTextSize = kTextArgHeaderSize + 256;

bool StartsWithHttp(const char* s) noexcept {
  return (s[0] == 'h' || s[0] == 'H') && (s[1] == 't' || s[1] == 'T') && (s[2] == 't' || s[2] == 'T') &&
         (s[3] == 'p' || s[3] == 'P');
}

// Returns 0, where the working handlers here return 1. It sets no result, so a stub that should
// answer the script does so itself before calling this.
u32 NotSupported(const char* command) noexcept {
  QelDebugPrintf(10, 0, "%s : NOT SUPPORT", command);
  return 0;
}

// The stubs that take two values still pop them.
u32 NotSupportedTwoValues(GameContext& ctx, const char* command) noexcept {
  // Without these pops the two values would stay on the stack and be taken by a later command.
  AdvStackPop(ctx);
  AdvStackPop(ctx);
  return NotSupported(command);
}

}  // namespace

static u32 app_exec(GameContext& ctx) noexcept {
  const u32 value = static_cast<u32>(AdvStackPop(ctx));
  // A URL in a string register is taken whole and as written; a file name
  // is fetched as File.dat spells names, without marking it read.
  char url[kStringRegisterSize] = {};
  // name points at one of two local buffers, url or file, and both live until ShellExecuteA has
  // returned.
  const char* name = url;
  AdvFileName file{};
  const AdvStringRegister reg = AdvStringRegisterRef(ctx, value);
  if (reg.text != nullptr && StartsWithHttp(reg.text)) {
    // strncpy writes no NUL when it cuts a long text; the zeroed array and the size less one
    // supply it.
    std::strncpy(url, reg.text, sizeof url - 1);
  } else {
    // A string register whose text does not begin with "http" comes here too and is treated as a
    // file name.
    AdvFileNameFetch(ctx, value, 0, file);
    name = file;
  }
  QelDebugPrintf(10, 0, "app_exec  %s", name);
  ShellExecuteA(nullptr, "open", name, nullptr, QelGetFilePath(), SW_SHOWNORMAL);
  return 1;
}

static u32 is_debug(GameContext& ctx) noexcept {
  AdvResultSet(ctx, QelDebugIs());
  return 1;
}

static u32 set_window_title(GameContext& ctx) noexcept {
  const u32 value = static_cast<u32>(AdvStackPop(ctx));
  if (value != adv::kValueNone) {
    u8 text[kTitleTextSize];
    AdvTextArgFetch(ctx, text, value, sizeof text);
    SetWindowTextA(QelGetWindowHandle(), AdvTextArgText(text));
  }
  // This stands outside the test, so the yield flag is raised even when no title was given and the
  // old one stays.
  ctx.run.yield.store(1, std::memory_order_relaxed);
  return 1;
}

static u32 get_time_10ms(GameContext& ctx) noexcept {
  // The division drops the remainder: 12345 becomes 1234.
  AdvResultSet(ctx, static_cast<i32>(QeltimeGetTime() / 10));
  return 1;
}

static u32 get_reserved_flag(GameContext& ctx) noexcept {
  AdvResultSet(ctx, 0);
  return 1;
}

static u32 is_tweet(GameContext& ctx) noexcept {
  AdvResultSet(ctx, 0);
  return NotSupported("is_tweet");
}

static u32 twitter(GameContext& ctx) noexcept { return NotSupportedTwoValues(ctx, "twitter"); }

static u32 result_tweet(GameContext& ctx) noexcept {
  // The answer differs from is_tweet, which gives 0; both set it before the stub returns, so the
  // script does not read the result of an earlier command.
  AdvResultSet(ctx, -1);
  return NotSupported("result_tweet");
}

static u32 get_tweet_key(GameContext& ctx) noexcept { return NotSupportedTwoValues(ctx, "get_tweet_key"); }

static u32 set_tweet_key(GameContext& ctx) noexcept { return NotSupportedTwoValues(ctx, "set_tweet_key"); }

static u32 tweet_authorize(GameContext&) noexcept { return NotSupported("tweet_authorize"); }

static u32 get_state_flags(GameContext& ctx) noexcept {
  // The two sources are joined bit by bit: a bit set in either the saved value or the text setting
  // shows in the result, and neither source is changed.
  AdvResultSet(ctx, static_cast<i32>(ctx.save.mosaic | static_cast<u32>(AdvTextSettingGet(kSettingAllMosaic))));
  return 1;
}

static u32 set_reserved_word(GameContext& ctx) noexcept {
  ctx.flags.reservedWord = static_cast<u32>(AdvStackPop(ctx));
  return 1;
}

static u32 get_global_flag(GameContext& ctx) noexcept {
  AdvResultSet(ctx, g_globalFlag);
  return 1;
}

static u32 set_global_flag(GameContext& ctx) noexcept {
  // Any value but 0 is stored as 1, so get_global_flag gives only 0 or 1.
  g_globalFlag = AdvStackPop(ctx) != 0 ? 1 : 0;
  return 1;
}

static u32 get_tick(GameContext& ctx) noexcept {
  // The millisecond count is unsigned and turns negative in an i32 after about 24.9 days of system
  // uptime. The difference of two ticks, taken in 32 bits with wrap-around, stays right across
  // that point.
  AdvResultSet(ctx, static_cast<i32>(timeGetTime()));
  return 1;
}

static u32 sleep_ms(GameContext& ctx) noexcept {
  // The conversion to unsigned makes a negative value huge: -1 becomes 4294967295, which Sleep
  // would take as an endless wait. The limit below turns it into 10 seconds.
  u32 ms = static_cast<u32>(AdvStackPop(ctx));
  if (ms > kMaxSleepMs) {
    QelDebugPrintf(0, 0, "sleep_ms : %u ms is too long; sleeping %u ms", static_cast<unsigned>(ms),
                   static_cast<unsigned>(kMaxSleepMs));
    ms = kMaxSleepMs;
  }
  Sleep(ms);
  return 1;
}

static u32 get_alloc_count(GameContext& ctx) noexcept {
  AdvResultSet(ctx, static_cast<i32>(QelGetAllocCount()));
  return 1;
}

static u32 begin_skip(GameContext& ctx) noexcept {
  // begin_skip, end_skip and get_begin_skip_keystate all work on this one field: the first two set
  // it to 1 and 0, the third asks for the key state kept with it.
  AdvBeginSkipSet(ctx.flags.beginSkip, 1);
  QelDebugPrintf(10, 0, "begin_skip");
  return 1;
}

static u32 end_skip(GameContext& ctx) noexcept {
  AdvBeginSkipSet(ctx.flags.beginSkip, 0);
  QelDebugPrintf(10, 0, "end_skip");
  return 1;
}

static u32 get_begin_skip_keystate(GameContext& ctx) noexcept {
  const u32 state = AdvBeginSkipKeyGet(ctx.flags.beginSkip);
  QelDebugPrintf(10, 0, "get_begin_skip_keystate %d", static_cast<int>(state));
  AdvResultSet(ctx, static_cast<i32>(state));
  return 1;
}

static u32 get_change_window_mode_time(GameContext& ctx) noexcept {
  const u32 time = QelGetChangeWindowModeTime();
  QelDebugPrintf(10, 0, "get_change_window_mode_time %d", static_cast<int>(time));
  AdvResultSet(ctx, static_cast<i32>(time));
  return 1;
}

static u32 messagebox_ex(GameContext& ctx) noexcept {
  const u32 textValue = static_cast<u32>(AdvStackPop(ctx));
  const u32 captionValue = static_cast<u32>(AdvStackPop(ctx));
  const u32 flags = static_cast<u32>(AdvStackPop(ctx));
  u8 text[kBoxTextSize];
  u8 caption[kBoxTextSize];
  AdvTextArgFetch(ctx, text, textValue, sizeof text);
  AdvTextArgFetch(ctx, caption, captionValue, sizeof caption);
  HWND owner = QelGetWindowHandle();
  // With no game window the thread's active window becomes the owner. That may be null as well,
  // and the box then simply has no owner.
  if (owner == nullptr) owner = GetActiveWindow();
  // The call blocks until the box is closed, and the script gets the Win32 button number: with
  // flags 4 (yes and no), 6 for yes and 7 for no. A box that could not be shown gives 0.
  AdvResultSet(ctx, MessageBoxA(owner, AdvTextArgText(text), AdvTextArgText(caption), flags));
  return 1;
}

// The handlers are static, so a new one is reachable by scripts only once it is bound here. The
// stubs are bound as well, so a script that calls them still has its values popped.
void RegisterMiscCommands() noexcept {
  ADV_COMMAND(app_exec);
  ADV_COMMAND(is_debug);
  ADV_COMMAND(set_window_title);
  ADV_COMMAND(get_time_10ms);
  ADV_COMMAND(get_reserved_flag);
  ADV_COMMAND(is_tweet);
  ADV_COMMAND(twitter);
  ADV_COMMAND(result_tweet);
  ADV_COMMAND(get_tweet_key);
  ADV_COMMAND(set_tweet_key);
  ADV_COMMAND(tweet_authorize);
  ADV_COMMAND(get_state_flags);
  ADV_COMMAND(set_reserved_word);
  ADV_COMMAND(get_global_flag);
  ADV_COMMAND(set_global_flag);
  ADV_COMMAND(get_tick);
  ADV_COMMAND(sleep_ms);
  ADV_COMMAND(get_alloc_count);
  ADV_COMMAND(begin_skip);
  ADV_COMMAND(end_skip);
  ADV_COMMAND(get_begin_skip_keystate);
  ADV_COMMAND(get_change_window_mode_time);
  ADV_COMMAND(messagebox_ex);
}
