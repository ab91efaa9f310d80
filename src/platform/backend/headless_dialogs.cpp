// Headless dialogs: nobody sits at an unattended run, so boxes take the
// answers its input script gives, and the desktop is never asked.
#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/backend/dialogs.h"

namespace backend {
namespace {

struct Scripted {
  int answer;
  std::string caption;  // UTF-8; empty = any box
};

struct Answers {
  std::mutex mu;
  std::deque<Scripted> queue;
};

Answers& TheAnswers() {
  static Answers a;
  return a;
}

// The button an answer presses: the one it names, else the box's catch-all.
const DialogButton* Pressed(const DialogBox& box, int answer) {
  const auto& b = box.buttons;
  auto it = std::find_if(b.begin(), b.end(), [&](const DialogButton& x) { return x.scriptedAnswer == answer; });
  if (it == b.end())
    it = std::find_if(b.begin(), b.end(), [](const DialogButton& x) { return x.scriptedAnswer == kAnyScriptedAnswer; });
  return it != b.end() ? &*it : nullptr;
}

class HeadlessDialogsImpl final : public Dialogs {
 public:
  int box(const DialogBox& box) override {
    Answers& a = TheAnswers();
    std::lock_guard lock(a.mu);
    for (auto it = a.queue.begin(); it != a.queue.end(); ++it) {
      if (!it->caption.empty() && it->caption != box.titleUtf8) continue;
      const DialogButton* pressed = Pressed(box, it->answer);
      if (pressed == nullptr) continue;
      a.queue.erase(it);
      return pressed->id;
    }
    return kDialogUnanswered;
  }

  bool primaryDisplay(RECT&) override { return false; }
};

}  // namespace

Dialogs& HeadlessDialogs() noexcept {
  static HeadlessDialogsImpl d;
  return d;
}

void ScriptedAnswerPush(int answer, const std::string& captionUtf8) noexcept {
  try {
    Answers& a = TheAnswers();
    std::lock_guard lock(a.mu);
    a.queue.push_back({answer, captionUtf8});
  } catch (...) {
  }
}

void ScriptedAnswersClear() noexcept {
  Answers& a = TheAnswers();
  std::lock_guard lock(a.mu);
  a.queue.clear();
}

}  // namespace backend
