// Commands are bound by name from their own files: every catalogue entry has
// a handler or is on the list of commands not built yet, and no handler sits
// in a slot the catalogue does not name.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/command_catalogue.h"
#include "core/command_table.h"
#include "core/operands.h"
#include "game/game_install.h"
#include "platform/qel/qel_debug.h"
#include "support/script_builder.h"

namespace {

// Catalogue entries that have no handler yet.  The list only shrinks: a
// command that gets its handler leaves it, and one that loses its handler
// fails the test below.
const std::set<std::string> kNotBuiltYet = {};

}  // namespace

TEST(CommandRegistration, EveryCatalogueEntryHasAHandlerOrIsNotBuiltYet) {
  AdvGameInstall();
  u32 built = 0;
  for (const adv::CommandInfo& c : adv::CommandCatalogue()) {
    const bool registered = AdvCommandGet(c.category, c.index) != nullptr;
    const bool listed = kNotBuiltYet.count(c.name) != 0;
    if (registered) ++built;
    EXPECT_NE(registered, listed) << c.name << (registered ? " has its handler now: take it off the list of commands"
                                                               " not built yet"
                                                             : " has no handler and is not on the list of commands"
                                                               " not built yet");
  }
  EXPECT_EQ(built + kNotBuiltYet.size(), adv::CommandCatalogue().size()) << "every listed name is in the catalogue";
}

TEST(CommandRegistration, NoHandlerSitsInASlotTheCatalogueDoesNotName) {
  AdvGameInstall();
  for (u32 category = 0; category <= 24; ++category) {
    for (u32 index = 0; index < AdvCommandTableSize(category); ++index) {
      if (adv::FindCommand(category, index) == nullptr) {
        EXPECT_EQ(AdvCommandGet(category, index), nullptr) << category << "/" << index;
      }
    }
  }
}

TEST(CommandRegistration, ANameOutsideTheCatalogueIsRefusedAndLogged) {
  qel::LogClear();
  EXPECT_FALSE(AdvCommandBind("no_such_command", [](GameContext&) -> u32 { return 1; }));
  EXPECT_EQ(advtest::LogUtf8(0), (std::vector<std::string>{"command no_such_command is not in the catalogue"}));
  qel::LogClear();
}

TEST(CommandRegistration, InstallingTwiceLeavesTheSameHandlers) {
  AdvGameInstall();
  const CommandHandler first = advtest::CommandFor("bgm_play");
  AdvGameInstall();
  EXPECT_EQ(advtest::CommandFor("bgm_play"), first);
}

#ifdef ADV_COMMAND_POP_CHECK
namespace {

// se_stop takes 2 arguments.
u32 PopsNone(GameContext&) { return 1; }
u32 PopsTwo(GameContext& ctx) {
  AdvStackPop(ctx);
  AdvStackPop(ctx);
  return 1;
}
u32 PopsOne(GameContext& ctx) {
  AdvStackPop(ctx);
  return 1;
}

// Binds a stand-in to se_stop by name for one test.
class BoundStandIn {
 public:
  explicit BoundStandIn(CommandHandler handler) : original_(advtest::CommandFor("se_stop")) {
    EXPECT_TRUE(AdvCommandBind("se_stop", handler));
  }
  ~BoundStandIn() { AdvCommandBind("se_stop", original_); }
  BoundStandIn(const BoundStandIn&) = delete;
  BoundStandIn& operator=(const BoundStandIn&) = delete;

 private:
  CommandHandler original_;
};

void RunSeStop() {
  advtest::ScriptBuilder b;
  b.Push(advtest::Imm(1)).Push(advtest::Imm(2)).Call("se_stop");
  advtest::LoadedScript s(b.Build());
  s.Run();
}

}  // namespace

TEST(CommandPopCheck, ACommandPopsNothingOrExactlyItsArguments) {
  for (CommandHandler h : {PopsNone, PopsTwo}) {
    BoundStandIn bound(h);
    RunSeStop();
  }
}

TEST(CommandPopCheckDeathTest, ACommandPoppingAnyOtherCountStopsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  BoundStandIn bound(PopsOne);
  EXPECT_DEATH(RunSeStop(), "command se_stop: 1 values popped, 2 arguments in the catalogue");
}
#endif
