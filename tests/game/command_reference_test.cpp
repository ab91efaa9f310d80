// The command reference of advasm: every command with a handler is described
// with as many argument names as it pops, only commands with handlers are
// described (the rest show as not built yet), and the committed page
// docs/commands.md is what advasm makes of the reference today.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "advasm/command_reference.h"
#include "core/command_catalogue.h"
#include "core/command_table.h"
#include "game/game_install.h"
#include "support/sandbox.h"

namespace {

// The handler table is read by category and index, and AdvGameInstall is what fills it, so a test
// calls that first.
bool Registered(const adv::CommandInfo& c) { return AdvCommandGet(c.category, c.index) != nullptr; }

// What a command line prints on stdout; the exit status in `status`.
std::string Output(const std::string& command, int& status) {
  // The command goes through the shell, so paths with blanks need quotes. Only stdout is captured.
  // If the pipe can't be opened, the status is -1 and the text is empty.
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return out;
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // pclose waits for the child and gives its wait status, not the bare exit code, so callers
  // compare it with 0 only.
  status = pclose(pipe);
  return out;
}

}  // namespace

TEST(CommandReference, EveryCommandWithAHandlerIsDescribedWithItsArguments) {
  AdvGameInstall();
  for (const adv::CommandInfo& c : adv::CommandCatalogue()) {
    if (!Registered(c)) continue;
    const advasm::CommandDoc* doc = advasm::FindCommandDoc(c.name);
    // A missing entry is reported and skipped, so one run lists all of them and the null pointer
    // is never read.
    if (doc == nullptr) {
      ADD_FAILURE() << c.name << " has a handler but no entry in tools/advasm/command_reference.cpp";
      continue;
    }
    const auto names = advasm::ArgumentNames(*doc);
    EXPECT_EQ(names.size(), c.arguments) << c.name << " pops " << int{c.arguments} << " values but its entry names "
                                         << names.size() << " arguments: \"" << doc->arguments << "\"";
    // The views compare by content and point into names or the entry, which both outlive this set.
    std::set<std::string_view> distinct;
    for (std::string_view n : names) {
      EXPECT_FALSE(n.empty()) << c.name << ": an empty argument name in \"" << doc->arguments << "\"";
      EXPECT_TRUE(distinct.insert(n).second) << c.name << ": argument " << n << " is named twice";
    }
    EXPECT_NE(std::string_view(doc->description), "") << c.name << " has no description";
    // A null returns is allowed and means nothing to check; one that is present must hold text.
    if (doc->returns != nullptr) {
      EXPECT_NE(std::string_view(doc->returns), "") << c.name;
    }
  }
}

TEST(CommandReference, EveryEntryNamesACommandWithAHandlerOnce) {
  AdvGameInstall();
  std::set<std::string_view> seen;
  for (const advasm::CommandDoc& doc : advasm::CommandReference()) {
    // insert gives false in second when the name was already there, which is how a double entry
    // shows.
    EXPECT_TRUE(seen.insert(doc.name).second) << doc.name << " has two entries";
    const adv::CommandInfo* c = adv::FindCommand(doc.name);
    if (c == nullptr) {
      ADD_FAILURE() << doc.name << " is not in the catalogue";
      continue;
    }
    // The reference shows a command without an entry as not built yet, so an
    // entry must not run ahead of its handler.
    EXPECT_TRUE(Registered(*c)) << doc.name << " has an entry but no handler yet";
  }
}

TEST(CommandReference, EveryCategoryHasATitle) {
  for (const adv::CommandInfo& c : adv::CommandCatalogue())
    EXPECT_NE(std::string_view(advasm::CategoryTitle(c.category)), "") << c.category;
  EXPECT_EQ(std::string_view(advasm::CategoryTitle(1)), "");
  EXPECT_EQ(std::string_view(advasm::CategoryTitle(24)), "");
}

TEST(CommandReference, ThePageInDocsIsWhatAdvasmMakesToday) {
  const std::string source = ADV_DEMO_SOURCE;
  const std::string committed = advtest::Sandbox::readReal(source + "/../docs/commands.md");
  int status = 0;
  // The single quotes keep the demo path one shell argument even when it holds blanks.
  const std::string made = Output(std::string(ADV_ADVASM_PATH) + " --list-commands --markdown --demo '" + source +
                                      "/main.adv'",
                                  status);
  ASSERT_EQ(status, 0);
  // This compares the tool with the library function called in-process; the next check compares
  // the committed page with the tool. A failure of the second alone means the page is stale.
  EXPECT_EQ(made, advasm::ReferenceMarkdown(advtest::Sandbox::readReal(source + "/main.adv"), "../demo/main.adv"));
  // Comparing inside EXPECT_TRUE keeps both whole pages out of the failure message, which gives
  // the command to run instead.
  EXPECT_TRUE(committed == made) << "docs/commands.md is out of date: from the source folder, run\n"
                                    "  build/tools/advasm --list-commands --markdown > docs/commands.md";
}

TEST(CommandReference, ThePlainListingNamesEveryCommand) {
  int status = 0;
  const std::string text = Output(std::string(ADV_ADVASM_PATH) + " --list-commands", status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(text, advasm::ReferenceText());
  for (const adv::CommandInfo& c : adv::CommandCatalogue()) {
    const advasm::CommandDoc* doc = advasm::FindCommandDoc(c.name);
    // The line has three forms: a command without an entry shows its count, as in "(1 argument):
    // not built yet", one with arguments shows their names, and one without shows the bare name.
    // The two leading blanks and the line end belong to the search, so a longer name with the same
    // start can't match by accident.
    const std::string line = "  " + std::string(c.name) +
                             (doc == nullptr ? " (" + std::to_string(c.arguments) +
                                                   (c.arguments == 1 ? " argument" : " arguments") +
                                                   "): not built yet\n"
                              : *doc->arguments != '\0' ? " " + std::string(doc->arguments) + "\n"
                                                        : "\n");
    EXPECT_NE(text.find(line), std::string::npos) << c.name;
  }
}
