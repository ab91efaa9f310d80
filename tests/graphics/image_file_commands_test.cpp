// The category-18 picture-file commands: saving a layer as PNG or JPEG and
// loading it back, script paths confined to the game, save and temp
// folders, layer checks, and graph_stretch with its log entry.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/game_context.h"
#include "core/operands.h"
#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "graphics/image_file_commands.h"
#include "graphics/layers.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "platform/win32/paths.h"
#include "support/picture_files.h"
#include "support/sandbox.h"
#include "support/script_builder.h"

namespace {

namespace fs = std::filesystem;
using Pixels = std::vector<u32>;

// Runs the picture-file commands the way a script does and checks what they leave behind.
// Arguments go on the script stack through Run(), texts travel in string registers through Text(),
// and the outcome is read from register 0, the log channels, the files in a sandbox folder and the
// pixels of the layers. Successful saves and loads log on channel 10, refused saves on channel 0.
// Layer() sets up both the slot with its sprite and the layer record that points at it, and
// TearDown takes the two apart again.
int LinesWith(u32 channel, const std::string& text) {
  int n = 0;
  for (const std::string& line : qel::LogLines(channel)) n += line == text;
  return n;
}

class ImageFileCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Writing a file here makes sure the save folder exists before it is named as a script root.
    box.writeGameFile("save/keep.txt", "");
    ASSERT_TRUE(win32::OsSetScriptRoots(win32::OsProgramFolder() + "\\save"));
    qel::LogClear();
    AdvGraphicSlotPoolReset();
    render = QelRenderInit();
    QelRenderSetActive(render);
    ctx = std::make_unique<GameContext>();
    AdvGameContextSet(ctx.get());
  }
  void TearDown() override {
    // The layer records point into the slot pool, so they are cleared before the pool is reset.
    // The global context pointer is dropped as well, while the context it names still exists.
    for (LayerRecord& r : ctx->layers) r.slot = nullptr;
    AdvGameContextSet(nullptr);
    AdvGraphicSlotPoolReset();
    QelRenderUninit(render);
    qel::LogClear();
  }

  // A layer holding a w x h picture.
  u32 Layer(u32 n, i32 w, i32 h, const Pixels& px) {
    GraphicSlot* slot = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, n);
    EXPECT_NE(slot, nullptr);
    if (slot == nullptr) return 0;
    slot->sprite = QelSpriteCreate(render, w, h, 0);
    Write(slot->sprite, px);
    // Links the record to the slot by hand. A layer whose record has no slot counts as having no
    // picture, as the tests with layer 9 rely on.
    ctx->layers[n].slot = slot;
    return slot->sprite;
  }

  static void Write(u32 sprite, const Pixels& px) {
    i32 pitch = 0, rows = 0;
    u32* p = QelSpriteLock(sprite, &pitch, &rows);
    ASSERT_NE(p, nullptr);
    // The pitch counts pixels, not bytes, so pitch * rows must equal the number of values given;
    // the copy below would otherwise miss part of the sprite or run past it.
    ASSERT_EQ(px.size(), static_cast<std::size_t>(pitch) * rows);
    std::memcpy(p, px.data(), px.size() * 4);
    QelSpriteUnlock(sprite);
  }

  static Pixels Read(u32 sprite) {
    i32 pitch = 0, rows = 0;
    const u32* p = QelSpriteLock(sprite, &pitch, &rows);
    Pixels out;
    // A failed lock gives an empty list, which then differs from the expected pixels instead of
    // reading through null.
    if (p != nullptr) out.assign(p, p + static_cast<std::size_t>(pitch) * rows);
    QelSpriteUnlock(sprite);
    return out;
  }

  // String register n holds text; its script value.
  u32 Text(u32 n, const std::string& text) {
    // Zeroed first so that a shorter text leaves no tail of the previous one; copying at most size
    // - 1 bytes keeps the final zero.
    std::memset(ctx->memory.strings[n], 0, kStringRegisterSize);
    std::memcpy(ctx->memory.strings[n], text.data(), std::min<std::size_t>(text.size(), kStringRegisterSize - 1));
    // The high bits mark the value as a string register and the low bits carry its number.
    return 0x10000000u | n;
  }

  // Pushes the arguments so that the first pop is args[0], then runs it.
  u32 Run(u32 (*command)(GameContext&), std::vector<u32> args) {
    // The stack gives back the last value pushed first, so the list goes on in reverse.
    for (auto it = args.rbegin(); it != args.rend(); ++it) AdvStackPush(*ctx, static_cast<i32>(*it));
    const u32 result = command(*ctx);
    // A command must take exactly its own arguments, also when it refuses them; a leftover would
    // be taken for an argument by the next command.
    EXPECT_EQ(ctx->memory.stackCount, 0u);
    return result;
  }
  i32 Result() const { return ctx->memory.registers[0]; }

  // Declared first and so destroyed last, after the context.
  advtest::Sandbox box;
  u32 render = 0;
  std::unique_ptr<GameContext> ctx;
};

// Includes half-transparent and fully transparent pixels, so a PNG that dropped alpha or
// multiplied the colours by it would not compare equal.
const Pixels kPicture = {0xFF102030u, 0x80FF0000u, 0x00000000u, 0xFF00FF00u, 0x40ABCDEFu, 0xFFFFFFFFu};  // 3 x 2

// ---- save and load -----------------------------------------------------

TEST_F(ImageFileCommandTest, SavePngThenLoadFileGivesIdenticalPixels) {
  Layer(2, 3, 2, kPicture);
  const u32 into = Layer(3, 3, 2, Pixels(6, 0));
  EXPECT_EQ(Run(advtest::CommandFor("save_png"), {2, Text(0, "save\\SHOT.PNG")}), 1u);
  EXPECT_EQ(LinesWith(10, "Save Png 2, save\\SHOT.PNG"), 1);
  EXPECT_TRUE(fs::exists(box.game() + "/save/SHOT.PNG"));

  // 7 is neither success nor failure, so the 1 read afterwards must come from the load.
  ctx->memory.registers[0] = 7;
  EXPECT_EQ(Run(advtest::CommandFor("load_file"), {3, Text(1, "save\\SHOT.PNG")}), 1u);
  EXPECT_EQ(Result(), 1);
  EXPECT_EQ(LinesWith(10, "Load File 3, save\\SHOT.PNG"), 1);
  EXPECT_EQ(Read(into), kPicture);
  EXPECT_TRUE(qel::LogLines(0).empty());
}

TEST_F(ImageFileCommandTest, SaveJpegWritesAJpegThatLoadsBackClose) {
  // A single flat colour keeps the loss of JPEG small enough for a tolerance of 3 per channel.
  // Alpha is expected to be exactly 0xFF, since JPEG stores none.
  Layer(1, 8, 8, Pixels(64, 0xFF4080C0u));
  const u32 into = Layer(4, 8, 8, Pixels(64, 0));
  EXPECT_EQ(Run(advtest::CommandFor("save_jpeg"), {1, Text(0, "save\\shot.jpg")}), 1u);
  EXPECT_EQ(LinesWith(10, "Save Jpeg 1, save\\shot.jpg"), 1);
  const std::string bytes = advtest::Sandbox::readReal(box.game() + "/save/shot.jpg");
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF");
  EXPECT_EQ(Run(advtest::CommandFor("load_file"), {4, Text(1, "save\\shot.jpg")}), 1u);
  EXPECT_EQ(Result(), 1);
  for (u32 p : Read(into)) {
    EXPECT_EQ(p >> 24, 0xFFu);
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(static_cast<int>((p >> shift) & 255), static_cast<int>((0xFF4080C0u >> shift) & 255), 3);
  }
}

TEST_F(ImageFileCommandTest, PathsOutsideTheGameSaveAndTempFoldersAreRefused) {
  // The picture outside has the size of the layer, so a load that slipped through would show in
  // the pixels, and a save would change the file's bytes.
  advtest::Sandbox::writeReal(box.root() + "/secret.png", advtest::PngBytes(Pixels(6, 0xFFFF0000u), 3, 2));
  std::string zRoot = "Z:" + box.root();
  for (char& c : zRoot)
    if (c == '/') c = '\\';
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"up out of the save folder", "save\\..\\..\\secret.png"},
      {"up from the game folder", "..\\secret.png"},
      {"absolute, the whole file system", zRoot + "\\secret.png"},
      {"absolute, another drive", "D:\\secret.png"},
      {"empty", ""},
      {"longer than a save path may be", "save\\" + std::string(300, 'a') + ".png"},
  };
  const u32 sprite = Layer(2, 3, 2, kPicture);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qel::LogClear();
    // A refused path still returns 1, unlike a bad layer number, which returns 0.
    EXPECT_EQ(Run(advtest::CommandFor("save_png"), {2, Text(0, c.path)}), 1u);
    EXPECT_EQ(LinesWith(0, "Can't Save Png 2, " + c.path), 1);
    EXPECT_EQ(Run(advtest::CommandFor("save_jpeg"), {2, Text(0, c.path)}), 1u);
    EXPECT_EQ(LinesWith(0, "Can't Save Jpeg 2, " + c.path), 1);
    // The overlong name has 5 + 300 + 4 = 309 characters and is tried only with the two save
    // commands.
    if (c.path.size() <= 260) {
      EXPECT_EQ(Run(advtest::CommandFor("load_file"), {2, Text(0, c.path)}), 1u);
      EXPECT_EQ(Result(), 0);
      // A failed load is reported on channel 10 and in register 0, whereas the failed saves above
      // log on channel 0.
      EXPECT_EQ(LinesWith(10, "Can't Load File 2, " + c.path), 1);
    }
  }
  EXPECT_EQ(Read(sprite), kPicture) << "nothing was loaded";
  EXPECT_EQ(advtest::Sandbox::readReal(box.root() + "/secret.png"),
            advtest::PngBytes(Pixels(6, 0xFFFF0000u), 3, 2))
      << "nothing was overwritten";
}

TEST_F(ImageFileCommandTest, TheGameFolderIsReadButNotWritten) {
  box.writeGameFile("pic.png", advtest::PngBytes(kPicture, 3, 2));
  const u32 sprite = Layer(5, 3, 2, Pixels(6, 0));
  EXPECT_EQ(Run(advtest::CommandFor("load_file"), {5, Text(0, "pic.png")}), 1u);
  EXPECT_EQ(Result(), 1);
  EXPECT_EQ(Read(sprite), kPicture);
  EXPECT_EQ(Run(advtest::CommandFor("save_png"), {5, Text(0, "pic2.png")}), 1u);
  EXPECT_EQ(LinesWith(0, "Can't Save Png 5, pic2.png"), 1);
  EXPECT_FALSE(fs::exists(box.game() + "/pic2.png"));
}

TEST_F(ImageFileCommandTest, LayersAreCheckedAndLayersWithoutAPictureIgnored) {
  const char* range = "graph error : \x94\xcd\x88\xcd\x8a\x4f\x82\xcc\x92\x6c\x82\xf0\x8e\x77\x92\xe8\x82\xb5\x82\xc4"
                      "\x82\xa2\x82\xdc\x82\xb7\x81\x42no = ";
  // The nearest numbers on either side of the valid layers 0 to 127.
  for (i32 bad : {-1, 128}) {
    qel::LogClear();
    EXPECT_EQ(Run(advtest::CommandFor("save_png"), {static_cast<u32>(bad), Text(0, "save\\x.png")}), 0u);
    EXPECT_EQ(Run(advtest::CommandFor("save_jpeg"), {static_cast<u32>(bad), Text(0, "save\\x.jpg")}), 0u);
    EXPECT_EQ(Run(advtest::CommandFor("load_file"), {static_cast<u32>(bad), Text(0, "save\\x.png")}), 0u);
    EXPECT_EQ(Run(advtest::CommandFor("graph_stretch"), {static_cast<u32>(bad), 1, 0}), 0u);
    // graph_stretch checks the destination and the source separately, so each is made bad once;
    // with the other three commands that makes five lines.
    EXPECT_EQ(Run(advtest::CommandFor("graph_stretch"), {1, static_cast<u32>(bad), 0}), 0u);
    EXPECT_EQ(LinesWith(0, range + std::to_string(bad)), 5);
  }
  qel::LogClear();
  ctx->memory.registers[0] = 7;
  // Layer 9 is a valid number without a picture: the commands return 1, log nothing and write no
  // file, but load_file still sets register 0 to 0.
  EXPECT_EQ(Run(advtest::CommandFor("save_png"), {9, Text(0, "save\\x.png")}), 1u);
  EXPECT_EQ(Run(advtest::CommandFor("load_file"), {9, Text(0, "save\\x.png")}), 1u);
  EXPECT_EQ(Result(), 0);
  Layer(1, 2, 2, Pixels(4, 0));
  EXPECT_EQ(Run(advtest::CommandFor("graph_stretch"), {1, 9, 0}), 1u);
  EXPECT_EQ(Run(advtest::CommandFor("graph_stretch"), {9, 1, 0}), 1u);
  // A stretch that could not happen must leave no entry, or a later replay would try to draw it.
  EXPECT_EQ(ctx->layers[1].flags, 0u) << "nothing logged";
  EXPECT_EQ(ctx->layers[1].ops[0].kind, 0u);
  EXPECT_TRUE(qel::LogLines(0).empty());
  EXPECT_TRUE(qel::LogLines(10).empty());
  EXPECT_FALSE(fs::exists(box.game() + "/save/x.png"));
}

// ---- graph_stretch ------------------------------------------------------

TEST_F(ImageFileCommandTest, GraphStretchScalesAndLogsEntryZero) {
  Layer(2, 2, 2, {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u});
  const u32 dest = Layer(4, 4, 4, Pixels(16, 0));
  // Entry 0 already holds a mix with a child link: the link stays, the mix
  // goes.
  ImageOp& op = ctx->layers[4].ops[0];
  op = ImageOp{};
  op.kind = kImageOpChildLink | 1;
  op.source = 77;
  // Values other than zero, so the zeros expected afterwards show that the old entry was wiped and
  // not just partly overwritten.
  op.srcX = op.srcY = op.width = op.height = 5;
  std::strcpy(op.name, "OLD");

  EXPECT_EQ(Run(advtest::CommandFor("graph_stretch"), {4, 2, 0}), 1u);
  Pixels blocks;
  // Going from 2 x 2 to 4 x 4, each source pixel becomes a 2 x 2 block, so the rows come in equal
  // pairs.
  for (u32 v : {1u, 1u, 2u, 2u, 1u, 1u, 2u, 2u, 3u, 3u, 4u, 4u, 3u, 3u, 4u, 4u}) blocks.push_back(0xFF000000u | v);
  EXPECT_EQ(Read(dest), blocks);
  EXPECT_NE(ctx->layers[4].flags & kLayerFlagOpLog, 0u);
  // Only the link bit survives from the old kind; the mix number 1 is replaced by 8, the stretch.
  EXPECT_EQ(op.kind, kImageOpChildLink | 8u);
  EXPECT_EQ(op.source, 2u);
  EXPECT_EQ(op.destX, 4);
  EXPECT_EQ(op.destY, 0);
  EXPECT_EQ(op.srcX, 0);
  EXPECT_EQ(op.srcY, 0);
  EXPECT_EQ(op.width, 0);
  EXPECT_EQ(op.height, 0);
  // All 32 bytes are compared, because a check up to the first zero would miss the remains of the
  // old name behind it.
  EXPECT_EQ(std::string(op.name, 32), std::string(32, '\0'));

  // Twice: still one stretch in entry 0.
  EXPECT_EQ(Run(advtest::CommandFor("graph_stretch"), {4, 2, 1}), 1u);
  EXPECT_EQ(op.kind, kImageOpChildLink | 8u);
  // The third argument is kept in destY, so the second run changes it from 0 to 1 in the same
  // entry.
  EXPECT_EQ(op.destY, 1);
}

TEST_F(ImageFileCommandTest, GraphStretchIsLoggedButNotDrawnWhileFastForwarding) {
  Layer(2, 2, 2, {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u});
  const u32 dest = Layer(4, 4, 4, Pixels(16, 0));
  // While this flag is set the command only records the stretch; the picture is made when the log
  // is replayed.
  ctx->flags.sceneSkip = 1;
  EXPECT_EQ(Run(advtest::CommandFor("graph_stretch"), {4, 2, 0}), 1u);
  EXPECT_EQ(Read(dest), Pixels(16, 0));
  // Plain 8, since this layer had no child link to keep.
  EXPECT_EQ(ctx->layers[4].ops[0].kind, 8u);
  ctx->flags.sceneSkip = 0;
  AdvImageOpReplay(*ctx, ctx->layers[4]);
  // Index 15 is the bottom right pixel of the 4 x 4 layer and comes from the last source pixel.
  EXPECT_EQ(Read(dest)[15], 0xFF000004u) << "the replay draws it";
}

}  // namespace
