/*
 * Paints the debugger's small pictures in code at 16 by 16 pixels on a transparent ground. Gutter
 * glyphs come out as QImage for editor markers, and tool-bar pictures as QIcon. Arrow and Dot are
 * shared helpers, so glyph 2 is the breakpoint dot with the execution arrow painted over it.
 */
#include "debugger/ui/TDebugGlyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace orvane::debugger::ui {

namespace {
void Arrow(QPainter& P) {
  P.setPen(QPen(QColor(0, 60, 0), 1));
  P.setBrush(QColor(40, 200, 60));
  P.drawPolygon(QPolygonF{{2, 5.5}, {8, 5.5}, {8, 2}, {14.5, 8}, {8, 14}, {8, 10.5}, {2, 10.5}});
}
void Dot(QPainter& P) {
  P.setPen(QPen(QColor(120, 0, 0), 1));
  P.setBrush(QColor(230, 30, 30));
  P.drawEllipse(QRectF(2.5, 2.5, 11, 11));
}
}  // namespace

QImage TDebugGlyphs::Gutter(int Index) {
  QImage Image(16, 16, QImage::Format_ARGB32_Premultiplied);
  // A new image's pixels are not initialised, so it is cleared to transparent before anything is
  // drawn.
  Image.fill(Qt::transparent);
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing);
  switch (Index) {
    case 0:
      P.setPen(Qt::NoPen);
      P.setBrush(QColor(60, 120, 200));
      P.drawEllipse(QRectF(6, 6, 4, 4));
      break;
    case 1: Arrow(P); break;
    case 2:
      Dot(P);
      Arrow(P);
      break;
    // Index 3 and any other value, negative ones too, give the breakpoint dot.
    default: Dot(P); break;
  }
  return Image;
}

QIcon TDebugGlyphs::Tool(const QString& Name) {
  QPixmap Pm(16, 16);
  Pm.fill(Qt::transparent);
  QPainter P(&Pm);
  P.setRenderHint(QPainter::Antialiasing);
  const QColor Blue(40, 90, 200), Green(30, 150, 70);
  if (Name == QLatin1String("run")) {
    P.setPen(Qt::NoPen);
    P.setBrush(Green);
    P.drawPolygon(QPolygonF{{4, 2}, {14, 8}, {4, 14}});
  } else if (Name == QLatin1String("pause")) {
    P.setPen(Qt::NoPen);
    P.setBrush(Blue);
    P.drawRect(QRectF(3, 2, 3.5, 12));
    P.drawRect(QRectF(9.5, 2, 3.5, 12));
  } else {
    // A step: an arc over a line for "over", an arrow down into a box for "into".
    P.setPen(QPen(Blue, 1.6));
    P.setBrush(Qt::NoBrush);
    if (Name == QLatin1String("stepover")) {
      QPainterPath Arc;
      Arc.moveTo(2, 10);
      Arc.cubicTo(3, 1, 13, 1, 13, 9);
      P.drawPath(Arc);
      P.setPen(Qt::NoPen);
      P.setBrush(Blue);
      P.drawPolygon(QPolygonF{{10, 8}, {15.5, 8}, {13, 12}});
      P.setBrush(QColor(80, 80, 80));
      P.drawRect(QRectF(1, 13, 14, 2));
    } else {
      P.drawLine(QPointF(8, 1), QPointF(8, 9));
      P.setPen(Qt::NoPen);
      P.setBrush(Blue);
      P.drawPolygon(QPolygonF{{4.5, 8}, {11.5, 8}, {8, 12}});
      P.setPen(QPen(QColor(80, 80, 80), 1.2));
      P.setBrush(Qt::NoBrush);
      P.drawRect(QRectF(2.5, 12.5, 11, 3));
    }
  }
  return QIcon(Pm);
}

}  // namespace orvane::debugger::ui
