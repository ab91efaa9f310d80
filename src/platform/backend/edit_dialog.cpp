/*
 * Runs the text-entry dialog through the active backend, or from a queue of prepared answers when
 * there is none. A scripted run calls init, takes one answer, fills the field, calls changed and
 * then obeys okEnabled, so the dialog procedure's own checks decide as they would for a player.
 * The queue has its own mutex, which is not held while the procedure runs.
 */
#include "platform/backend/edit_dialog.h"

#include <deque>
#include <mutex>

#include "platform/backend/backend.h"
#include "platform/backend/edit_control.h"
#include "platform/qel/qel_debug.h"
#include "platform/win32/codepage.h"

namespace backend {
namespace {

struct Answer {
  bool ok;
  std::string textUtf8;
};

struct Answers {
  std::mutex m;
  std::deque<Answer> queue;
};

Answers& TheAnswers() {
  static Answers a;
  return a;
}

}  // namespace

void EditDialogAnswerPush(bool ok, const std::string& textUtf8) noexcept {
  try {
    Answers& a = TheAnswers();
    std::lock_guard lock(a.m);
    a.queue.push_back({ok, textUtf8});
  } catch (...) {
  }
}

void EditDialogAnswersClear() noexcept {
  Answers& a = TheAnswers();
  std::lock_guard lock(a.m);
  a.queue.clear();
}

EditDialogResult EditDialogRunScripted(EditDialogFields& f, EditDialogProc& proc) noexcept {
  proc.init(f);
  Answer answer{false, {}};
  bool have = false;
  {
    Answers& a = TheAnswers();
    std::lock_guard lock(a.m);
    // Each answer serves one dialog, even if its OK is refused later.
    if (!a.queue.empty()) {
      answer = std::move(a.queue.front());
      a.queue.pop_front();
      have = true;
    }
  }
  if (!have) {
    QelDebugPrintf(0, 0, "edit dialog: no scripted answer; cancelled");
    return EditDialogResult::Cancel;
  }
  if (!answer.ok) return EditDialogResult::Cancel;
  try {
    // A line break of the script's text is the field's CR LF.
    std::string utf8;
    for (char c : answer.textUtf8) {
      // "a\nb" becomes the four bytes a, CR, LF, b; the size limit below counts the added CR.
      if (c == '\n') utf8 += '\r';
      utf8 += c;
    }
    const std::string cp932 = win32::Utf8ToCp932Lossy(utf8);
    f.text = cp932.substr(0, Cp932FitLength(cp932, kEditDialogBytes));
  } catch (...) {
    f.text.clear();
  }
  // The counter and okEnabled must be recomputed from the new text before okEnabled is read.
  proc.changed(f);
  if (!f.okEnabled) {
    QelDebugPrintf(0, 0, "edit dialog: the scripted OK is refused (%s); cancelled", f.counter.c_str());
    return EditDialogResult::Cancel;
  }
  return EditDialogResult::Ok;
}

EditDialogResult EditDialogRun(EditDialogFields& f, EditDialogProc& proc) noexcept {
  qel::Backend* b = qel::ActiveBackend();
  if (b == nullptr) return EditDialogRunScripted(f, proc);
  return b->editDialog(f, proc);
}

}  // namespace backend
