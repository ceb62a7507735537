#pragma once
// The hint of a menu or tool bar action, written "Short| Long": the short part is the tool
// tip, the long part goes to the status bar. A hint without "|" is both.
#include <QAction>
#include <QLatin1Char>
#include <QString>

namespace orvane::connection::ui {

inline void SetHint(QAction* Item, const char* Hint) {
  const QString Text = QString::fromLatin1(Hint);
  const int Bar = Text.indexOf(QLatin1Char('|'));
  const QString Short = Bar < 0 ? Text : Text.left(Bar).trimmed();
  const QString Long = Bar < 0 ? Text : Text.mid(Bar + 1).trimmed();
  if (!Short.isEmpty()) Item->setToolTip(Short);
  Item->setStatusTip(Long);
}

}  // namespace orvane::connection::ui
