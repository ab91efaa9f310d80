// The command reference for game authors: for each command, its argument
// names in the order a script writes them (argument 1 first), what it
// returns when the result means something, and one line on what it does.
// Names, categories, slots and argument counts come from the engine's
// catalogue (core/command_catalogue.h); this table adds only the words.
//
// `advasm --list-commands` prints it as plain text, `--markdown` as the page
// docs/commands.md.  A catalogue command without an entry is listed with its
// name and count only, as not built yet.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace advasm {

struct CommandDoc {
  const char* name;
  const char* arguments;    // "picture, layer, x, y": ", " between names; "" for none
  const char* returns;      // what the result register receives, or nullptr
  const char* description;  // one line
};

// Every entry, in catalogue order.
std::span<const CommandDoc> CommandReference() noexcept;
const CommandDoc* FindCommandDoc(std::string_view name) noexcept;

// The argument names of an entry, argument 1 first.
std::vector<std::string_view> ArgumentNames(const CommandDoc& doc);

// A heading for a command category (2..23), "" outside them.
const char* CategoryTitle(unsigned category) noexcept;

// The reference as plain text: by category, one command a paragraph.
std::string ReferenceText();

// The reference as Markdown.  `demoSource` is the text of the demo script;
// each command it uses links to the first line using it, as
// `demoLink` + "#L" + line.
std::string ReferenceMarkdown(std::string_view demoSource, std::string_view demoLink);

// The first line (1-based) of `source` that calls each command, by name.
std::vector<std::pair<std::string, int>> CommandUses(std::string_view source);

}  // namespace advasm
