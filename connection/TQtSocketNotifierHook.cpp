#include "connection/TQtSocketNotifierHook.h"

#include <QSocketNotifier>

namespace orvane::connection {

TQtSocketNotifierHook::TQtSocketNotifierHook(QObject* Parent) : QObject(Parent) {}

TQtSocketNotifierHook::~TQtSocketNotifierHook() {
  for (auto& [Fd, Watch] : FNotifiers) delete Watch.Notifier;
}

void TQtSocketNotifierHook::Watch(int Fd, std::function<void()> OnReadable) {
  // Notifiers are kept per descriptor and only switched on and off: the connection does that
  // around every command, and creating one each time would cost far more than the command.
  auto Found = FNotifiers.find(Fd);
  if (Found == FNotifiers.end()) {
    auto* Notifier = new QSocketNotifier(Fd, QSocketNotifier::Read);
    Found = FNotifiers.emplace(Fd, TWatch{Notifier, nullptr, false}).first;
    connect(Notifier, &QSocketNotifier::activated, this, [this, Fd] {
      const auto It = FNotifiers.find(Fd);
      if (It == FNotifiers.end() || !It->second.Enabled) return;
      // The callback may unwatch this very descriptor: keep a copy to call.
      const std::function<void()> Callback = It->second.OnReadable;
      if (Callback) Callback();
    });
  }
  Found->second.OnReadable = std::move(OnReadable);
  Found->second.Enabled = true;
  Found->second.Notifier->setEnabled(true);
}

void TQtSocketNotifierHook::Unwatch(int Fd) {
  const auto Found = FNotifiers.find(Fd);
  if (Found == FNotifiers.end()) return;
  Found->second.Enabled = false;
  Found->second.OnReadable = nullptr;
  Found->second.Notifier->setEnabled(false);
}

}  // namespace orvane::connection
