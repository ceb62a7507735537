/*
 * Prints routines through QScintilla's printer with fixed page settings: text one point smaller
 * than on screen, in colour, with word wrap. Each page gets the routine's title at the top and its
 * page number at the bottom, and the text area shrinks to make room for both.
 */
#include "routine_editor/ui/TRoutinePrinter.h"

#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>

namespace orvane::routine_editor {

TRoutinePrinter::TRoutinePrinter() {
  setCopyCount(1);
  // Millimetres: left 25, top 25, right 15, bottom 25; header and footer take 15 of them.
  setPageMargins(QMarginsF(25, 25, 15, 25), QPageLayout::Millimeter);
  setColorMode(QPrinter::Color);
  setMagnification(-1);
  setWrapMode(QsciScintilla::WrapWord);
}

// The area shrinks by two text lines at each end even when Drawing is false, so pages that are
// only laid out break where the drawn ones do.
void TRoutinePrinter::formatPage(QPainter& Painter, bool Drawing, QRect& Area, int PageNumber) {
  QFont Font(QStringLiteral("Arial"), 10);
  Painter.setFont(Font);
  const QFontMetrics Metrics(Font, Painter.device());
  const int Band = Metrics.height() * 2;
  if (Drawing) {
    Painter.setPen(Qt::black);
    const QRect Header(Area.left() + 2, Area.top(), Area.width() - 4, Metrics.height());
    Painter.drawText(Header, Qt::AlignLeft | Qt::AlignVCenter, FTitle);
    const QRect Footer(Area.left() + 2, Area.bottom() - Metrics.height(), Area.width() - 4, Metrics.height());
    Painter.drawText(Footer, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Page %1").arg(PageNumber));
  }
  Area.setTop(Area.top() + Band);
  Area.setBottom(Area.bottom() - Band);
}

}  // namespace orvane::routine_editor
