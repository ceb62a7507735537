#pragma once
// The notifier hook of the Qt programs: one QSocketNotifier per watched descriptor, so that
// bytes the server sends between commands arrive through the Qt event loop.
#include <QObject>
#include <functional>
#include <map>

#include "connection/TSocketNotifierHook.h"

class QSocketNotifier;

namespace orvane::connection {

class TQtSocketNotifierHook : public QObject, public TSocketNotifierHook {
 public:
  explicit TQtSocketNotifierHook(QObject* Parent = nullptr);
  ~TQtSocketNotifierHook() override;

  void Watch(int Fd, std::function<void()> OnReadable) override;
  void Unwatch(int Fd) override;
  bool IsWatched(int Fd) const {
    const auto Found = FNotifiers.find(Fd);
    return Found != FNotifiers.end() && Found->second.Enabled;
  }

 private:
  struct TWatch {
    QSocketNotifier* Notifier;
    std::function<void()> OnReadable;
    bool Enabled;
  };
  std::map<int, TWatch> FNotifiers;
};

}  // namespace orvane::connection
