// The save screen's commands against slot files written here: dates and
// times from the files' last-write times, texts and titles drawn into
// layers, thumbnails with clipping and hostile sizes, user-memory peeks and
// locks, the save-text settings and the thumbnail commands; then a golden
// picture of a save screen with three slots.
//
// On a golden mismatch the frame is written as save_screen_actual.png in the
// test's working folder.  ADV_UPDATE_GOLDEN=1 rewrites the golden instead.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/save_buffer.h"
#include "graphics/layer_command_fixture.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_texture.h"
#include "platform/win32/paths.h"
#include "save/save_commands.h"
#include "support/golden.h"
#include "support/qel_readback.h"
#include "support/script_builder.h"
#include "text/text_window.h"

namespace fs = std::filesystem;

namespace {

using layertest::kH;
using layertest::kNone;
using layertest::kW;

// Runs the save-screen script commands against slot files made from a Slot and checks the sprites,
// draw queue entries, work memory and log lines that result. Bytes turns a Slot into the file
// layout, Write stores it and may set its date, a command then reads it, and Drawn is compared
// with Expected, which renders the same text in the save font. SetUp points the global
// SaveFolderPath into the sandbox and creates the save buffers; TearDown undoes both. Text tests
// also run with the box font when the IPA fonts are absent, but the golden picture needs the real
// ones.
const char* const kGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const char* const kMincho = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";
const fs::path kGolden = fs::path(__FILE__).parent_path() / "golden" / "save_screen.png";

// Shift-JIS.
#define SJ_SUN "\x93\xfa"  // 日
// These stay separate literals because a hex escape takes in every hex digit that follows: written
// as one literal, the digits of "05" would become part of the escape. Adjacent literals are joined
// only after their escapes have been read.
#define SJ_JI "\x8e\x9e"   // 時
#define SJ_FUN "\x95\xaa"  // 分
#define SJ_BYO "\x95\x62"  // 秒

// A slot file: the header, the thumbnail pixels, then UserMemory words (the
// rest of a body is not needed by the save screen).
struct Slot {
  u32 lock = 0;
  u32 title = kNone;
  std::string text;
  // Written to the header as given, without a check against pixels.size(), so a test can claim a
  // size that the file does not hold.
  u32 w = 0, h = 0;
  std::vector<u32> pixels;  // w x h
  std::vector<i32> user;    // UserMemory words 0..
  i64 storedBytes = -1;     // a lying thumbnail byte count when >= 0
};

// Lays out lock at 0, title at 4, text at 8 to 4103, three words from 4104, width at 4116, height
// at 4120, the pixel byte count at 4124 and the thumbnail flag at 4128. Pixels start at 4132, and
// the user words follow directly: for a 4x3 thumbnail at 4132 + 48 = 4180.
std::string Bytes(const Slot& s) {
  adv::ByteWriter out;
  out.u32(s.lock);
  out.u32(s.title);
  std::string text = s.text;
  // Pads with zeros, or cuts, to the fixed field size; the fields behind the text depend on it for
  // their offsets.
  text.resize(4096, '\0');
  out.text(text);
  out.u32(0);           // mosaic
  out.u32(0x40);        // resume pc
  out.i32(-1);          // after-load label
  out.u32(s.w);
  out.u32(s.h);
  out.u32(s.storedBytes >= 0 ? static_cast<u32>(s.storedBytes) : s.w * s.h * 4);
  out.u32(1);           // thumbnail on
  for (u32 p : s.pixels) out.u32(p);
  for (i32 v : s.user) out.i32(v);
  const std::vector<u8> b = out.take();
  return std::string(b.begin(), b.end());
}

// A local time as the file layer's epoch seconds.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime work out whether daylight saving time applies on that date, so the hour reads
  // back as given in the local zone.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// A thumbnail of w x h in two colours: a left and right half.
std::vector<u32> Halves(u32 w, u32 h, u32 left, u32 right) {
  // Widened before multiplying so that the product is not computed in 32 bits.
  std::vector<u32> px(static_cast<std::size_t>(w) * h);
  for (u32 y = 0; y < h; ++y)
    for (u32 x = 0; x < w; ++x) px[static_cast<std::size_t>(y) * w + x] = x < w / 2 ? left : right;
  return px;
}

class SaveScreenTest : public layertest::LayerCommandFixture {
 protected:
  void SetUp() override {
    LayerCommandFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so the failure has to
    // be looked for here before ctx is used.
    if (HasFatalFailure()) return;
    // Both faces must be there; with one missing, all text uses the box font. Expected renders
    // through the same font functions, so its comparisons hold in either case.
    fonts = fs::exists(kGothic) && fs::exists(kMincho);
    qel::FontReset();
    qel::FontUseBoxFont(!fonts);
    if (fonts) qel::FontSetFaceFiles(kGothic, kMincho);
    fs::create_directories(box.game() + "/save");
    const std::string save = box.virtualPath("save");
    // Checked first because snprintf would silently cut a longer path, and the commands would then
    // look in another folder.
    ASSERT_LT(save.size(), kSaveFolderPathSize);
    std::snprintf(SaveFolderPath, kSaveFolderPathSize, "%s", save.c_str());
    ASSERT_TRUE(win32::OsSetScriptRoots(save));
    ASSERT_TRUE(AdvSaveBuffersCreate(*ctx));
    SaveState& s = ctx->save;
    // Known values for every test: the 400-pixel width holds short texts on one line, and tests
    // that need wrapping narrow it.
    s.fontSize = 20;
    s.fontType = 0;
    s.fontEffect = 0;
    s.fontColour = 0xFFFFFF;
    s.fontEdgeColour = 0x000000;
    s.textWidth = 400;
    s.textHeight = 100;
    std::memset(g_savePointText, 0, sizeof g_savePointText);
  }
  void TearDown() override {
    // Runs before the base TearDown, while ctx is still there to free the buffers from.
    AdvSaveBuffersFree(*ctx);
    qel::FontReset();
    // The path is a global, so it is emptied to keep the next test from finding this sandbox.
    SaveFolderPath[0] = '\0';
    LayerCommandFixture::TearDown();
  }

  std::string RealSlotPath(int slot) const {
    char name[32];
    std::snprintf(name, sizeof name, "/save/save%03d.dat", slot);
    return box.game() + name;
  }
  void Write(int slot, const Slot& s, time_t mtime = 0) {
    advtest::Sandbox::writeReal(RealSlotPath(slot), Bytes(s));
    // The date is set after the write, since writing the file sets it to the present; an mtime of
    // 0 leaves it so.
    if (mtime != 0) SetTime(slot, mtime);
  }
  void SetTime(int slot, time_t mtime) {
    // The first entry is the access time, the second the last-write time that the commands show.
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, RealSlotPath(slot).c_str(), times, 0), 0);
  }

  // The pixels QelSpriteCreateText makes of text in the save font.
  std::vector<u32> Expected(const std::string& text) {
    // Remembers the font in use and puts it back at the end. Tests check that a command restores
    // the font, and they call this helper before that check, so it must leave no trace of its own.
    u32 c = 0, e = 0;
    QelFontGetColor(&c, &e);
    const u32 size = QelFontGetFontSize(), type = QelFontGetType(), effect = QelFontGetEffect();
    QelFontSetFontSize(ctx->save.fontSize);
    QelFontSetType(ctx->save.fontType);
    QelFontSetEffect(ctx->save.fontEffect);
    QelFontSetColor(ctx->save.fontColour, ctx->save.fontEdgeColour);
    const u32 sprite = QelSpriteCreateText(render, text.c_str(), 0, 0xFFFFFFFFu);
    std::vector<u32> px = advtest::Pixels(sprite);
    // The pixels have been copied out, so the sprite is released and does not add to the live
    // sprites.
    QelSpriteRelease(render, sprite);
    QelFontSetColor(c, e);
    QelFontSetFontSize(size);
    QelFontSetType(type);
    QelFontSetEffect(effect);
    return px;
  }
  std::vector<u32> Drawn(u32 layer) { return advtest::Pixels(SpriteOf(layer)); }

  bool fonts = false;
};

// ---- dates and times -------------------------------------------------------------

TEST_F(SaveScreenTest, DateAndTimeOfASundayFileInEveryFormat) {
  // 20 December 2026 is a Sunday, which gives the weekday text and the value 0. The one-digit
  // minute and second show the zero padding.
  Write(4, Slot{}, LocalTime(2026, 12, 20, 13, 5, 9));
  const struct {
    u32 (*command)(GameContext&);
    i32 format;
    const char* text;
    u32 code;
  } cases[] = {
      {advtest::CommandFor("get_save_date"), 0, "2026/12/20", 0xA000E},
      {advtest::CommandFor("get_save_date"), 1, "2026/12/20 (" SJ_SUN ")", 0xA000E},
      {advtest::CommandFor("get_save_time"), 0, "13:05:09", 0xA000D},
      {advtest::CommandFor("get_save_time"), 1, "13" SJ_JI "05" SJ_FUN "09" SJ_BYO, 0xA000D},
      {advtest::CommandFor("get_save_time"), 2, "13:05", 0xA000D},
      {advtest::CommandFor("get_save_time"), 3, "13" SJ_JI "05" SJ_FUN, 0xA000D},
  };
  // Each case draws into a fresh layer, because a layer that already has a sprite is drawn into
  // rather than given a new one. The six cases use 10 to 15, which leaves 16 empty for the refused
  // formats below.
  u32 layer = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Call(c.command, {layer, 4, 30, 40, c.format}), 1u);
    ASSERT_NE(SpriteOf(layer), 0u);
    EXPECT_EQ(Drawn(layer), Expected(c.text));
    EXPECT_EQ(SlotOf(layer)->pos[0], 30);
    EXPECT_EQ(SlotOf(layer)->pos[1], 40);
    // The expected priority has no layer number in it: a new sprite gets the same one in each of
    // these layers.
    EXPECT_EQ(Info(SpriteOf(layer)).priority, ctx->layerPriorityBase + 4866);
    ASSERT_FALSE(Queue().empty());
    EXPECT_EQ(Queue().back(), (std::vector<u32>{c.code, layer, 0}));
    ++layer;
  }
  // A format with no text of its own draws nothing and says so.
  using Command = u32 (*)(GameContext&);
  // Dates have formats 0 and 1 and times 0 to 3, so 2 and 4 are the first values past the end.
  for (auto [command, format] : {std::pair<Command, int>{advtest::CommandFor("get_save_date"), 2}, std::pair<Command, int>{advtest::CommandFor("get_save_time"), 4}}) {
    // The queue still holds the entries of the cases above, so the check is that its length does
    // not grow.
    const std::size_t queued = Queue().size();
    qel::LogClear();
    EXPECT_EQ(Call(command, {layer, 4, 0, 0, format}), 1u);
    EXPECT_EQ(SpriteOf(layer), 0u);
    EXPECT_EQ(Queue().size(), queued);
    EXPECT_EQ(advtest::LogUtf8(0).size(), 1u) << Lines(0);
  }
}

TEST_F(SaveScreenTest, DateAndTimeValuesGoToWorkMemoryWithCheckedIndexes) {
  Write(4, Slot{}, LocalTime(2026, 12, 20, 13, 5, 9));
  // The slot comes first, then the work-memory indexes for year, month, day and weekday.
  EXPECT_EQ(Call(advtest::CommandFor("save_get_date_value"), {4, 100, 101, 102, 103}), 1u);
  EXPECT_EQ(ctx->memory.TempMemory[100], 2026);
  EXPECT_EQ(ctx->memory.TempMemory[101], 12);
  EXPECT_EQ(ctx->memory.TempMemory[102], 20);
  EXPECT_EQ(ctx->memory.TempMemory[103], 0) << "Sunday";
  // Uses the last three words of the 4096-word work memory, so the highest valid index is covered;
  // 4096 itself is refused below.
  EXPECT_EQ(Call(advtest::CommandFor("save_get_time_value"), {4, 4093, 4094, 4095}), 1u);
  EXPECT_EQ(ctx->memory.TempMemory[4093], 13);
  EXPECT_EQ(ctx->memory.TempMemory[4094], 5);
  EXPECT_EQ(ctx->memory.TempMemory[4095], 9);

  // One index outside the work memory: logged, and none of the words written.
  for (i64 bad : {i64{5000}, i64{-1}, i64{4096}}) {
    for (int i = 0; i < 8; ++i) ctx->memory.TempMemory[i] = -7;
    qel::LogClear();
    // The bad index stands behind two good ones. Words 0 and 1 must still hold -7 afterwards, so
    // all indexes have to be checked before the first word is written.
    EXPECT_EQ(Call(advtest::CommandFor("save_get_date_value"), {4, 0, 1, bad, 3}), 1u);
    EXPECT_EQ(Call(advtest::CommandFor("save_get_time_value"), {4, 4, bad, 6}), 1u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ctx->memory.TempMemory[i], -7) << bad;
    EXPECT_TRUE(HasLine(0, "save_get_date_value : out of range " + std::to_string(bad))) << Lines(0);
    EXPECT_TRUE(HasLine(0, "save_get_time_value : out of range " + std::to_string(bad))) << Lines(0);
  }
}

TEST_F(SaveScreenTest, AMissingSlotIsReportedAndChangesNothing) {
  ctx->memory.TempMemory[0] = -7;
  qel::LogClear();
  // A missing file still answers 1, with a log line and no other effect; only the bad layers
  // further down answer 0.
  EXPECT_EQ(Call(advtest::CommandFor("save_get_date_value"), {7, 0, 1, 2, 3}), 1u);
  EXPECT_EQ(ctx->memory.TempMemory[0], -7);
  EXPECT_EQ(Call(advtest::CommandFor("get_save_text"), {1, 7, 0, 0}), 1u);
  EXPECT_EQ(Call(advtest::CommandFor("get_save_date"), {2, -1, 0, 0, 1}), 1u);
  EXPECT_EQ(Call(advtest::CommandFor("thumbnail_set"), {3, 999, 0, 0}), 1u);
  EXPECT_EQ(Call(advtest::CommandFor("save_get_title"), {4, 1000, 0, 0}), 1u);
  // A layer out of range is refused before any file is looked at.
  EXPECT_EQ(Call(advtest::CommandFor("get_save_time"), {128, 7, 0, 0, 0}), 0u);
  EXPECT_EQ(Call(advtest::CommandFor("thumbnail_set"), {-1, 7, 0, 0}), 0u);
  EXPECT_TRUE(HasLine(0, layertest::RangeLine(128))) << Lines(0);
  EXPECT_TRUE(HasLine(0, layertest::RangeLine(-1))) << Lines(0);
  EXPECT_EQ(PictureLayers(), 0u);
  EXPECT_TRUE(Queue().empty());
  // One line for each of the five calls that looked for a file. The two calls with a bad layer add
  // none, which shows that the layer is checked first.
  EXPECT_EQ(advtest::LinesWith(10, "No SaveData. Therefore disregards"), 5);
  EXPECT_TRUE(HasLine(10, "open error SaveFileNo(7)"));
  EXPECT_TRUE(HasLine(10, "open error SaveFileNo(-1)"));
  EXPECT_TRUE(HasLine(10, "open error SaveFileNo(999)"));
  EXPECT_TRUE(HasLine(10, "open error SaveFileNo(1000)"));
}

// ---- texts and titles ---------------------------------------------------------------

TEST_F(SaveScreenTest, SaveTextIsWrappedToTheRectangleAndDrawnLineByLine) {
  Slot s;
  s.text = "ABCDEFGHIJ";
  Write(2, s);
  // Size and colours differ from the save font's, so a command that failed to restore them would
  // be caught below.
  QelFontSetFontSize(31);
  QelFontSetColor(0x123456, 0x654321);
  // Wide enough for all of it: one line, as QelSpriteCreateText draws it.
  EXPECT_EQ(Call(advtest::CommandFor("get_save_text"), {5, 2, 8, 9}), 1u);
  EXPECT_EQ(Drawn(5), Expected("ABCDEFGHIJ"));
  EXPECT_EQ(Queue().back(), (std::vector<u32>{0xA0010, 5, 0}));
  EXPECT_TRUE(HasLine(10, "get_save_text  5, 2, 8, 9"));
  // The font in use before is back.
  EXPECT_EQ(QelFontGetFontSize(), 31u);
  u32 c = 0, e = 0;
  QelFontGetColor(&c, &e);
  EXPECT_EQ(c, 0x123456u);
  EXPECT_EQ(e, 0x654321u);

  // Narrow: several lines, each drawn in its own row of the sprite.
  ctx->save.textWidth = 60;
  EXPECT_EQ(Call(advtest::CommandFor("get_save_text"), {6, 2, 0, 0}), 1u);
  const u32 oneLine = Info(SpriteOf(5)).textureH;
  const QelSpriteInfo info = Info(SpriteOf(6));
  EXPECT_GE(info.textureH, 2 * oneLine) << "at least two lines";
  bool inkOnSecondLine = false;
  const std::vector<u32> px = Drawn(6);
  // Starts at row 22, below a first line of 20-pixel text, so ink found from here on belongs to a
  // later line. The alpha byte tells ink from the transparent background.
  for (std::size_t i = static_cast<std::size_t>(info.textureW) * 22; i < px.size(); ++i)
    inkOnSecondLine |= (px[i] >> 24) != 0;
  EXPECT_TRUE(inkOnSecondLine);
}

TEST_F(SaveScreenTest, TextAndTitleDrawIntoALayerThatHasASpriteAlready) {
  Slot s;
  s.text = "AB";
  s.title = Str(3, "Title");
  Write(2, s);
  // A layer holding a 200 x 40 transparent picture.
  GraphicSlot* slot = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, 7);
  slot->sprite = QelSpriteCreate(render, 200, 40, 100);
  L(7).slot = slot;
  // Kept to show that the layer still holds the same sprite afterwards.
  const u32 sprite = slot->sprite;
  EXPECT_EQ(Call(advtest::CommandFor("get_save_text"), {7, 2, 100, 10}), 1u);
  EXPECT_EQ(SpriteOf(7), sprite) << "drawn into, not replaced";
  const std::vector<u32> px = Drawn(7);
  bool leftInk = false, rightInk = false;
  // The text is placed at x = 100, so the left half of the 200-pixel sprite must stay transparent
  // and the right half must have ink.
  for (u32 y = 0; y < 40; ++y)
    for (u32 x = 0; x < 200; ++x)
      ((x < 100) ? leftInk : rightInk) |= (px[y * 200 + x] >> 24) != 0;
  EXPECT_FALSE(leftInk);
  EXPECT_TRUE(rightInk);

  // The title: its text value read back as text, in the save font size.
  EXPECT_EQ(Call(advtest::CommandFor("save_get_title"), {8, 2, 1, 2}), 1u);
  EXPECT_EQ(Drawn(8), Expected("Title"));
  EXPECT_EQ(Queue().back(), (std::vector<u32>{0xA0006, 8, 0}));
  EXPECT_TRUE(HasLine(10, "save_get_title  8, 2, 1, 2"));
}

TEST_F(SaveScreenTest, SettersStoreTheSaveTextAndFont) {
  EXPECT_EQ(Call(advtest::CommandFor("save_set_text"), {Str(1, "/n hello")}), 1u);
  EXPECT_STREQ(g_savePointText, " hello") << "expanded (no player name set)";
  // The title is stored as the raw text value; it is turned into text only when save_get_title
  // draws it.
  EXPECT_EQ(Call(advtest::CommandFor("save_set_title"), {0x10000002}), 1u);
  EXPECT_EQ(ctx->save.title, 0x10000002u);
  EXPECT_EQ(Call(advtest::CommandFor("save_set_text_rect"), {320, 48}), 1u);
  EXPECT_EQ(ctx->save.textWidth, 320);
  EXPECT_EQ(ctx->save.textHeight, 48);
  EXPECT_EQ(Call(advtest::CommandFor("save_set_font_size"), {18}), 1u);
  EXPECT_EQ(Call(advtest::CommandFor("save_set_font_type"), {1}), 1u);
  EXPECT_EQ(Call(advtest::CommandFor("save_set_font_effect"), {3}), 1u);
  EXPECT_EQ(Call(advtest::CommandFor("save_set_font_color"), {0xFFEEDD, 0x112233}), 1u);
  EXPECT_EQ(ctx->save.fontSize, 18);
  EXPECT_EQ(ctx->save.fontType, 1);
  EXPECT_EQ(ctx->save.fontEffect, 3);
  EXPECT_EQ(ctx->save.fontColour, 0xFFEEDDu);
  EXPECT_EQ(ctx->save.fontEdgeColour, 0x112233u);
  EXPECT_EQ(Call(advtest::CommandFor("save_thumbnail_mosaic_set"), {1}), 1u);
  EXPECT_EQ(ctx->save.mosaic, 1u);
  for (const char* line : {"save_set_text_rect  320, 48", "save_set_font_size 18", "save_set_font_type 1",
                           "save_set_font_effect 3", "save_set_font_color 0xFFEEDD, 0x112233",
                           "save_thumbnail_mosaic_set 1"})
    EXPECT_TRUE(HasLine(10, line)) << line << "\n" << Lines(10);
}

// ---- words of the file ---------------------------------------------------------------

TEST_F(SaveScreenTest, UserMemoryWordsAndTheLockAreReadBehindTheThumbnail) {
  Slot s;
  s.lock = 5;
  s.w = 4, s.h = 3;
  s.pixels = Halves(4, 3, 0xFF112233, 0xFF445566);
  s.user = {11, -22, 33};
  Write(1, s);
  // With a 4x3 thumbnail the words start at 4180, so index 1 is read at 4184 and gives -22. A
  // reader that ignored the thumbnail's size would land in the pixels.
  EXPECT_EQ(Call(advtest::CommandFor("save_get_usermemory"), {1, 1}), 1u);
  EXPECT_EQ(Result(), -22);
  EXPECT_TRUE(HasLine(10, "[-22] save_get_usermemory"));
  EXPECT_EQ(Call(advtest::CommandFor("is_save_lock"), {1}), 1u);
  EXPECT_EQ(Result(), 5);
  // A missing slot answers 0 for the lock, unlike save_get_usermemory below, which leaves the
  // result register alone.
  EXPECT_EQ(Call(advtest::CommandFor("is_save_lock"), {9}), 1u);
  EXPECT_EQ(Result(), 0) << "missing";

  struct Case {
    const char* what;
    i64 slot, index;
    const char* log;
    u32 channel;
  };
  Slot lying = s;
  // Claims 1048576 pixel bytes in a file of 4132 + 48 + 12 = 4192, so the words would lie far
  // beyond its end.
  lying.storedBytes = 1 << 20;
  Write(3, lying);
  // Index 3 is the first word not in the file: 4180 + 3 * 4 = 4192, exactly its end. A read past
  // the file is logged like a missing slot on channel 10, a bad index on channel 0.
  const Case cases[] = {
      {"past the words in the file", 1, 3, "open error SaveFileNo(1)", 10},
      {"a thumbnail size larger than the file", 3, 0, "open error SaveFileNo(3)", 10},
      {"missing", 9, 0, "open error SaveFileNo(9)", 10},
      {"index 1024", 1, 1024, "save_get_usermemory : out of range 1024", 0},
      {"index -1", 1, -1, "save_get_usermemory : out of range -1", 0},
  };
  for (const Case& c : cases) {
    // Seeds the result register so that a command that stores nothing can be told from one that
    // stores 0.
    ctx->memory.registers[ctx->memory.resultIndex] = 12345;
    qel::LogClear();
    EXPECT_EQ(Call(advtest::CommandFor("save_get_usermemory"), {c.slot, c.index}), 1u) << c.what;
    EXPECT_EQ(Result(), 12345) << c.what << ": no result";
    EXPECT_TRUE(HasLine(c.channel, c.log)) << c.what << "\n" << Lines(c.channel);
  }
}

// ---- thumbnails ---------------------------------------------------------------------

TEST_F(SaveScreenTest, ThumbnailSetMakesASpriteOrCopiesClippedIntoTheLayers) {
  Slot s;
  s.w = 4, s.h = 3;
  // Each pixel gets its own value, 0xFF000010 up to 0xFF0000C0, so a copy shifted by a row or a
  // column cannot pass.
  for (u32 i = 0; i < 12; ++i) s.pixels.push_back(0xFF000000u | (i + 1) * 0x10);
  Write(0, s);
  // No sprite yet: one of the thumbnail's size at (x, y), the pixels at its origin.
  EXPECT_EQ(Call(advtest::CommandFor("thumbnail_set"), {2, 0, 50, 60}), 1u);
  ASSERT_NE(SpriteOf(2), 0u);
  const QelSpriteInfo info = Info(SpriteOf(2));
  EXPECT_EQ(info.textureW, 4u);
  EXPECT_EQ(info.textureH, 3u);
  EXPECT_EQ(SlotOf(2)->pos[0], 50);
  EXPECT_EQ(SlotOf(2)->pos[1], 60);
  EXPECT_EQ(Drawn(2), s.pixels);
  EXPECT_EQ(Queue().back(), (std::vector<u32>{0xA0005, 2, 0}));
  EXPECT_TRUE(HasLine(10, "thumbnail_set  2, 0, 50, 60"));

  // A 6 x 4 sprite already there: the copy at (3, -1) keeps columns 3..5 and
  // rows 0..1 of the sprite, thumbnail columns 0..2 and rows 1..2.
  GraphicSlot* slot = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, 3);
  slot->sprite = QelSpriteCreate(render, 6, 4, 100);
  L(3).slot = slot;
  // A colour the thumbnail does not contain marks the pixels that the copy must leave alone.
  QelSpritePaint(slot->sprite, nullptr, 0xFFABCDEF);
  EXPECT_EQ(Call(advtest::CommandFor("thumbnail_set"), {3, 0, 3, -1}), 1u);
  const std::vector<u32> px = Drawn(3);
  ASSERT_EQ(px.size(), 24u);
  for (u32 y = 0; y < 4; ++y)
    for (u32 x = 0; x < 6; ++x) {
      // Maps a sprite pixel back to the thumbnail: x loses the offset 3, y gains the row cut off
      // at the top. Sprite pixel (3, 0) is therefore s.pixels[4], 0xFF000050.
      const u32 want = (x >= 3 && y <= 1) ? s.pixels[(y + 1) * 4 + (x - 3)] : 0xFFABCDEF;
      EXPECT_EQ(px[y * 6 + x], want) << x << "," << y;
    }
  // Entirely outside: nothing copied.
  EXPECT_EQ(Call(advtest::CommandFor("thumbnail_set"), {3, 0, -10, 0}), 1u);
  // At x = -10 the four columns end at -7, left of the sprite, so the picture must equal the one
  // read before.
  EXPECT_EQ(Drawn(3), px);
}

TEST_F(SaveScreenTest, ThumbnailSetRefusesSizesTheFileDoesNotBackUp) {
  Slot good;
  good.w = 4, good.h = 3;
  good.pixels = Halves(4, 3, 0xFF000001, 0xFF000002);
  Slot mismatch = good;  // N is not w x h x 4
  // The stored count is 40 where 4 x 3 x 4 gives 48.
  mismatch.storedBytes = 40;
  Slot beyond = good;  // w x h x 4 larger than the file
  // Here the count agrees with the size, 400 x 300 x 4 = 480000, but the file holds only the 48
  // pixel bytes of the small picture.
  beyond.w = 400, beyond.h = 300;
  Slot huge = good;  // w x h x 4 wraps in 32 bits to the stored 48
  // The true product is 0x300000030, whose low 32 bits are 48. Count and file size both look
  // right, so only a product computed in more than 32 bits reveals the mismatch.
  huge.w = 0x40000000u + 4, huge.h = 3;
  huge.storedBytes = 48;
  const Slot* cases[] = {&mismatch, &beyond, &huge};
  for (const Slot* c : cases) {
    Write(5, *c);
    qel::LogClear();
    EXPECT_EQ(Call(advtest::CommandFor("thumbnail_set"), {4, 5, 0, 0}), 1u);
    EXPECT_EQ(SpriteOf(4), 0u) << c->w;
    EXPECT_TRUE(Queue().empty());
    EXPECT_EQ(advtest::LinesWith(0, "thumbnail_set : bad thumbnail"), 1) << Lines(0);
  }
  // A file cut short of its header.
  advtest::Sandbox::writeReal(RealSlotPath(5), std::string(100, '\0'));
  qel::LogClear();
  // 100 bytes do not even fill the header, so this counts as a file that cannot be opened, not as
  // a bad thumbnail.
  EXPECT_EQ(Call(advtest::CommandFor("thumbnail_set"), {4, 5, 0, 0}), 1u);
  EXPECT_EQ(SpriteOf(4), 0u);
  EXPECT_TRUE(HasLine(10, "open error SaveFileNo(5)"));
}

TEST_F(SaveScreenTest, ThumbnailSizeIsCheckedCappedAndZeroFilled) {
  SaveState& s = ctx->save;
  ASSERT_EQ(s.thumbnailWidth, static_cast<u32>(kW / 10));
  struct Case {
    i64 w, h;
    u32 wantW, wantH;
  };
  // The order matters, because the state carries over from case to case: the refused sizes expect
  // the screen size that the two capped cases before them left behind.
  const Case cases[] = {
      {40, 30, 40, 30},
      {100000, 100000, kW, kH},        // no larger than the screen
      {0x40000000, 0x40000000, kW, kH},  // would wrap in 32 bits
      {0, 5, kW, kH},                   // refused: the last size stays
      {-3, 5, kW, kH},
      {8, 2, 8, 2},
  };
  for (const Case& c : cases) {
    // Fills the current buffer before the call. An accepted size must then show zeros throughout,
    // while a refused one must still show 0xAB, so its pixels were kept as well as its size.
    std::memset(s.thumbnail, 0xAB, s.thumbnailSize);
    EXPECT_EQ(Call(advtest::CommandFor("save_set_thumbnail_size"), {c.w, c.h}), 1u);
    EXPECT_EQ(s.thumbnailWidth, c.wantW) << c.w;
    EXPECT_EQ(s.thumbnailHeight, c.wantH) << c.w;
    EXPECT_EQ(s.thumbnailSize, c.wantW * c.wantH * 4) << c.w;
    ASSERT_NE(s.thumbnail, nullptr);
    const bool refused = c.w <= 0 || c.h <= 0;
    const u8 want = refused ? 0xAB : 0;
    for (u32 i = 0; i < s.thumbnailSize; ++i) {
      if (s.thumbnail[i] != want) {
        ADD_FAILURE() << c.w << ": byte " << i << " is " << int{s.thumbnail[i]};
        // One wrong byte is enough; going on could report a failure for each byte of a
        // screen-sized buffer.
        break;
      }
    }
  }
  EXPECT_TRUE(HasLine(10, "save_set_thumbnail_size  40, 30"));
}

TEST_F(SaveScreenTest, ThumbnailRenewAndLoadThumbnail) {
  SaveState& s = ctx->save;
  // A full-screen sprite in one colour stands for the picture on the screen, so a renewed
  // thumbnail must have that colour in every pixel.
  const u32 back = QelSpriteCreate(render, kW, kH, 10);
  QelSpritePaint(back, nullptr, 0xFF204080);
  QelSpriteViewCtrl(back, 1);
  auto all = [&](u32 want) {
    const auto* px = reinterpret_cast<const u32*>(s.thumbnail);
    for (u32 i = 0; i < s.thumbnailSize / 4; ++i)
      if (px[i] != want) return false;
    return true;
  };
  std::memset(s.thumbnail, 0, s.thumbnailSize);
  s.thumbnailOn = 0;
  // The command answers 1 even when thumbnails are off, so only the pixels show whether it did
  // anything.
  EXPECT_EQ(Call(advtest::CommandFor("thumbnail_renew")), 1u);
  EXPECT_TRUE(all(0)) << "thumbnails off: nothing made";
  s.thumbnailOn = 1;
  EXPECT_EQ(Call(advtest::CommandFor("thumbnail_renew")), 1u);
  EXPECT_TRUE(all(0xFF204080u));
  EXPECT_TRUE(HasLine(10, "thumbnail_renew"));

  // From a picture: thumbnails stop following the screen.
  Png("THUMB", kW, kH, 0xFF10E010);
  EXPECT_EQ(Call(advtest::CommandFor("load_thumbnail"), {Str(2, "THUMB")}), 1u);
  EXPECT_EQ(s.thumbnailOn, 0u);
  EXPECT_TRUE(all(0xFF10E010u));
  EXPECT_TRUE(HasLine(10, "load_thumbnail THUMB"));
  // The one sprite left is the background made above.
  EXPECT_EQ(LiveSprites(), 1u) << "the picture's sprite is released";
  // No file: automatic thumbnails again, the pixels left alone.
  EXPECT_EQ(Call(advtest::CommandFor("load_thumbnail"), {kNone}), 1u);
  EXPECT_EQ(s.thumbnailOn, 1u);
  EXPECT_TRUE(all(0xFF10E010u));
  // A picture that does not load: no stale thumbnail.
  EXPECT_EQ(Call(advtest::CommandFor("load_thumbnail"), {Str(2, "NOSUCH")}), 1u);
  // The call before had set this to 1, so a picture that fails to load also switches automatic
  // thumbnails off, and it clears the pixels of the earlier picture.
  EXPECT_EQ(s.thumbnailOn, 0u);
  EXPECT_TRUE(all(0));
  QelSpriteRelease(render, back);
}

// ---- the golden save screen ------------------------------------------------------------

TEST_F(SaveScreenTest, ThreeSlotsMatchTheGoldenPicture) {
  // The box font draws other glyphs than the golden picture shows, so a comparison without the
  // real fonts would fail for no fault of the commands.
  if (!fonts) GTEST_SKIP() << "the IPA fonts are not installed";
  const u32 back = QelSpriteCreate(render, kW, kH, 6000);
  {
    i32 pitch = 0;
    u32* px = QelSpriteLock(back, &pitch, nullptr);
    ASSERT_NE(px, nullptr);
    // Fills an opaque background whose red part rises by one every 8 rows. The pitch is used in
    // pixels here, as px is a u32 pointer.
    for (i32 y = 0; y < kH; ++y)
      for (i32 x = 0; x < kW; ++x)
        px[y * pitch + x] = 0xFF000000u | (16 + static_cast<u32>(y) / 8) << 16 | 24u << 8 | 64;
    QelSpriteUnlock(back);
    QelSpriteViewCtrl(back, 1);
  }
  // Three slots: 64 x 48 thumbnails, a text, and a last-write time each.
  const u32 w = 64, h = 48;
  Slot slots[3];
  slots[0].text = "\x8f\x74\x82\xcc\x92\xa9";  // 春の朝
  slots[0].pixels = Halves(w, h, 0xFFE08080, 0xFF80E080);
  // A long line beside two short ones, so the picture also covers a text close to or beyond the
  // width of the rectangle.
  slots[1].text = "Chapter 2: the long road home through the hills";
  slots[1].pixels = Halves(w, h, 0xFF8080E0, 0xFFE0E080);
  slots[2].text = "\x96\xe9\x82\xcc\x8a\x43";  // 夜の海
  slots[2].pixels = Halves(w, h, 0xFF303030, 0xFFF0F0F0);
  const time_t times[3] = {LocalTime(2026, 12, 20, 13, 5, 9), LocalTime(2026, 12, 21, 8, 30, 0),
                           LocalTime(2027, 1, 1, 0, 0, 1)};
  for (int i = 0; i < 3; ++i) {
    slots[i].w = w, slots[i].h = h;
    Write(i, slots[i], times[i]);
  }
  ctx->save.textWidth = 400;
  ctx->save.textHeight = 44;
  ctx->save.fontSize = 18;
  ctx->save.fontEffect = 1;
  ctx->save.fontEdgeColour = 0x101010;
  // Each slot uses four layers: its thumbnail at i, the text at 10 + i, the date at 20 + i and the
  // time at 30 + i, so no two share a layer.
  for (i64 i = 0; i < 3; ++i) {
    // Rows start at 24, 174 and 324. The date and time go 48 lower, level with the bottom edge of
    // the thumbnail and below the 44-pixel text area.
    const i64 top = 24 + 150 * i;
    EXPECT_EQ(Call(advtest::CommandFor("thumbnail_set"), {i, i, 24, top}), 1u);
    EXPECT_EQ(Call(advtest::CommandFor("get_save_text"), {10 + i, i, 112, top}), 1u);
    EXPECT_EQ(Call(advtest::CommandFor("get_save_date"), {20 + i, i, 112, top + 48, 1}), 1u);
    EXPECT_EQ(Call(advtest::CommandFor("get_save_time"), {30 + i, i, 300, top + 48, 0}), 1u);
  }
  // The commands only queued their layers, so the queue is flushed and the slots are synced before
  // the frame is captured.
  EXPECT_EQ(AdvDrawQueueFlush(*ctx), 1u);
  AdvGraphicSlotSyncAll(*ctx);

  qel::Frame frame = qel::CaptureFrame();
  ASSERT_EQ(frame.width, kW);
  ASSERT_EQ(frame.height, kH);
  // A rewritten golden would match itself, so the test is reported as skipped rather than passed.
  if (advtest::GoldenRewrite(frame, kGolden)) GTEST_SKIP() << "golden picture rewritten: " << kGolden;
  EXPECT_TRUE(advtest::FrameMatchesGolden(frame, kGolden, "save_screen_actual.png"));
  QelSpriteRelease(render, back);
}

}  // namespace
