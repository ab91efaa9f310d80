// Which dialogs show boxes, and which ones a run's backend asks about the
// desktop.
#include "platform/backend/dialogs.h"

#include <atomic>

#include "platform/backend/backend.h"

namespace backend {
namespace {

// Boxes may come from any thread, also while start-up chooses.
std::atomic<Dialogs*> g_active{nullptr};

}  // namespace

Dialogs& ActiveDialogs() noexcept {
  Dialogs* d = g_active.load(std::memory_order_acquire);
  return d != nullptr ? *d : HeadlessDialogs();
}

void UseDialogs(Dialogs& dialogs) noexcept { g_active.store(&dialogs, std::memory_order_release); }

}  // namespace backend

namespace qel {

backend::Dialogs& DialogsOf(QelBackendKind kind) noexcept {
  return kind == QelBackendKind::Realtime ? backend::SdlDialogs() : backend::HeadlessDialogs();
}

}  // namespace qel
