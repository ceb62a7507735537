#include "connection/TQtSocketNotifierHook.h"

#include <QSocketNotifier>

namespace orvane::connection {

TQtSocketNotifierHook::TQtSocketNotifierHook(QObject* Parent) : QObject(Parent) {}

TQtSocketNotifierHook::~TQtSocketNotifierHook() {
  for (auto& [Fd, Watch] : FNotifiers) delete Watch.Notifier;
}

void TQtSocketNotifierHook::Watch(int Fd, std::function<void()> OnReadable) {
  Unwatch(Fd);
  auto* Notifier = new QSocketNotifier(Fd, QSocketNotifier::Read);
  FNotifiers[Fd] = TWatch{Notifier, std::move(OnReadable)};
  connect(Notifier, &QSocketNotifier::activated, this, [this, Fd] {
    const auto Found = FNotifiers.find(Fd);
    if (Found == FNotifiers.end()) return;
    // The callback may unwatch this very descriptor: keep a copy to call.
    const std::function<void()> Callback = Found->second.OnReadable;
    if (Callback) Callback();
  });
}

void TQtSocketNotifierHook::Unwatch(int Fd) {
  const auto Found = FNotifiers.find(Fd);
  if (Found == FNotifiers.end()) return;
  QSocketNotifier* Notifier = Found->second.Notifier;
  FNotifiers.erase(Found);
  // Unwatch may run inside the notifier's own signal: delete it once control is back in the loop.
  Notifier->setEnabled(false);
  Notifier->deleteLater();
}

}  // namespace orvane::connection
