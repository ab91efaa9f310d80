// The modal text-entry dialog: a caption, a multi-line field, a counter
// line and OK / Cancel.  The engine's dialog procedure sees it through
// EditDialogProc: once at the start, then after every change of the field
// it sets the counter and whether OK may be pressed.  The SDL window draws
// it over the last frame in a loop of its own (no frame runs meanwhile); a
// headless run answers it from the input script's "edit" lines.
#pragma once

#include <string>

#include "platform/qel/qel_types.h"

namespace backend {

// The field holds what the engine's buffer holds, its terminator aside.
constexpr std::size_t kEditDialogBytes = 1023;

struct EditDialogFields {
  std::string caption;  // CP932
  std::string text;     // CP932; a line break is CR LF
  std::string counter;  // CP932
  bool okEnabled = false;
};

class EditDialogProc {
 public:
  virtual ~EditDialogProc() = default;
  virtual void init(EditDialogFields& f) = 0;
  virtual void changed(EditDialogFields& f) = 0;
};

enum class EditDialogResult : u8 { Ok, Cancel };

// Runs the dialog on the active backend; f.text is the field as it stood
// when it ended.
EditDialogResult EditDialogRun(EditDialogFields& f, EditDialogProc& proc) noexcept;

// The headless answers, used in order: OK with a text (UTF-8), or Cancel.
void EditDialogAnswerPush(bool ok, const std::string& textUtf8) noexcept;
void EditDialogAnswersClear() noexcept;
// Headless: takes the next answer through the same steps as a player (the
// text set, a change, then OK only when it is enabled).  An OK the dialog
// refuses, or no answer at all, ends as Cancel with a line on channel 0.
EditDialogResult EditDialogRunScripted(EditDialogFields& f, EditDialogProc& proc) noexcept;

}  // namespace backend
