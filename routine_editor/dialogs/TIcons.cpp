#include "routine_editor/dialogs/TIcons.h"

#include <QHash>
#include <algorithm>
#include <QPainter>
#include <QPainterPath>

namespace orvane::routine_editor {

namespace {

QPixmap Canvas(int Size = 16) {
  QPixmap P(Size, Size);
  P.fill(Qt::transparent);
  return P;
}

// A sheet of paper with a folded corner.
void DrawPage(QPainter& P, const QColor& Fill) {
  QPainterPath Page;
  Page.moveTo(2.5, 0.5);
  Page.lineTo(10.5, 0.5);
  Page.lineTo(13.5, 3.5);
  Page.lineTo(13.5, 15.5);
  Page.lineTo(2.5, 15.5);
  Page.closeSubpath();
  P.setPen(QPen(QColor(90, 90, 100), 1));
  P.setBrush(Fill);
  P.drawPath(Page);
  P.drawLine(QPointF(10.5, 0.5), QPointF(10.5, 3.5));
  P.drawLine(QPointF(10.5, 3.5), QPointF(13.5, 3.5));
}

// A rounded box filled with Fill and edged with Edge, with Text in bold white in its middle.
void DrawBadge(QPainter& P, const QRectF& Box, qreal Radius, const QPen& Edge, const QColor& Fill, int PixelSize,
               const QString& Text) {
  P.setPen(Edge);
  P.setBrush(Fill);
  P.drawRoundedRect(Box, Radius, Radius);
  QFont F = P.font();
  F.setPixelSize(PixelSize);
  F.setBold(true);
  P.setFont(F);
  P.setPen(Qt::white);
  P.drawText(Box, Qt::AlignCenter, Text);
}

void DrawLines(QPainter& P, int From = 5, int To = 13) {
  P.setPen(QPen(QColor(150, 150, 160), 1));
  for (int Y = From; Y <= To; Y += 2) P.drawLine(4, Y, 11, Y);
}

QIcon RoutineIcon(int Index) {
  static const QColor Colours[] = {QColor(40, 110, 200), QColor(30, 150, 70), QColor(200, 120, 20)};
  static const char* Letters[] = {"I", "M", "C"};
  QPixmap Pm = Canvas();
  QPainter P(&Pm);
  P.setRenderHint(QPainter::Antialiasing);
  DrawPage(P, Qt::white);
  DrawLines(P, 4, 8);
  DrawBadge(P, QRectF(5, 8.5, 11, 7.5), 1.5, Qt::NoPen, Colours[Index], 7, QLatin1String(Letters[Index]));
  return QIcon(Pm);
}

QIcon Drawn(const QString& Name) {
  QPixmap Pm = Canvas();
  QPainter P(&Pm);
  P.setRenderHint(QPainter::Antialiasing);
  const QColor Ink(60, 60, 70);
  const QColor Blue(40, 110, 200);
  if (Name == "new") {
    DrawPage(P, Qt::white);
    P.setPen(QPen(QColor(230, 170, 0), 1.6));
    P.drawLine(QPointF(11, 9), QPointF(11, 15));
    P.drawLine(QPointF(8, 12), QPointF(14, 12));
  } else if (Name == "open") {
    P.setPen(QPen(QColor(150, 110, 20), 1));
    P.setBrush(QColor(240, 200, 90));
    P.drawRect(QRectF(0.5, 4.5, 13, 10));
    P.setBrush(QColor(250, 220, 120));
    QPolygonF Flap{{2.5, 7.5}, {15.5, 7.5}, {13.5, 14.5}, {0.5, 14.5}};
    P.drawPolygon(Flap);
  } else if (Name == "save" || Name == "saveall") {
    const qreal O = Name == "saveall" ? 2 : 0;
    for (int K = (O > 0 ? 1 : 0); K >= 0; --K) {
      const qreal D = K * O;
      P.setPen(QPen(QColor(30, 60, 120), 1));
      P.setBrush(Blue);
      P.drawRect(QRectF(1.5 + D, 1.5 - D + O, 12 - O, 12 - O));
      P.setBrush(Qt::white);
      P.drawRect(QRectF(3.5 + D, 2.5 - D + O, 8 - O, 4));
      P.setBrush(QColor(200, 200, 210));
      P.drawRect(QRectF(4.5 + D, 9.5 - D + O, 6 - O, 4 - O / 2));
    }
  } else if (Name == "preview" || Name == "print") {
    P.setPen(QPen(Ink, 1));
    P.setBrush(QColor(210, 210, 215));
    P.drawRect(QRectF(1.5, 6.5, 13, 6));
    P.setBrush(Qt::white);
    P.drawRect(QRectF(4.5, 1.5, 7, 5));
    P.drawRect(QRectF(4.5, 10.5, 7, 4));
    if (Name == "preview") {
      P.setPen(QPen(Blue, 1.5));
      P.setBrush(Qt::NoBrush);
      P.drawEllipse(QPointF(10, 9), 3, 3);
      P.drawLine(QPointF(12, 11), QPointF(15, 14.5));
    }
  } else if (Name == "cut") {
    P.setPen(QPen(Ink, 1.3));
    P.drawLine(QPointF(4, 1), QPointF(11, 10));
    P.drawLine(QPointF(12, 1), QPointF(5, 10));
    P.setBrush(Qt::NoBrush);
    P.drawEllipse(QPointF(4, 12.5), 2.5, 2.5);
    P.drawEllipse(QPointF(12, 12.5), 2.5, 2.5);
  } else if (Name == "copy") {
    P.setPen(QPen(Ink, 1));
    P.setBrush(Qt::white);
    P.drawRect(QRectF(1.5, 1.5, 8, 10));
    P.drawRect(QRectF(6.5, 4.5, 8, 10));
    DrawLines(P, 7, 12);
  } else if (Name == "paste") {
    P.setPen(QPen(QColor(120, 80, 30), 1));
    P.setBrush(QColor(200, 150, 80));
    P.drawRect(QRectF(1.5, 2.5, 10, 12));
    P.setBrush(QColor(180, 180, 190));
    P.drawRect(QRectF(4.5, 0.5, 4, 3));
    P.setPen(QPen(Ink, 1));
    P.setBrush(Qt::white);
    P.drawRect(QRectF(7.5, 6.5, 7, 9));
  } else if (Name == "undo" || Name == "redo") {
    P.setPen(QPen(Blue, 2));
    P.setBrush(Qt::NoBrush);
    QPainterPath Arc;
    Arc.moveTo(3, 7);
    Arc.cubicTo(6, 2, 13, 3, 13, 9);
    Arc.cubicTo(13, 12, 10, 14, 7, 14);
    if (Name == "redo") P.translate(16, 0), P.scale(-1, 1);
    P.drawPath(Arc);
    P.setBrush(Blue);
    P.setPen(Qt::NoPen);
    P.drawPolygon(QPolygonF{{0.5, 9}, {6.5, 9}, {2, 3.5}});
  } else if (Name == "tools") {
    P.setPen(QPen(Ink, 1));
    P.setBrush(Qt::white);
    P.drawRect(QRectF(0.5, 1.5, 15, 13));
    P.setBrush(QColor(60, 60, 70));
    P.drawRect(QRectF(0.5, 9.5, 15, 5));
    P.setPen(QPen(QColor(120, 230, 120), 1));
    P.drawLine(2, 12, 8, 12);
  } else if (Name == "compile") {
    P.setPen(QPen(QColor(120, 80, 20), 1));
    P.setBrush(QColor(230, 180, 60));
    QPolygonF Bolt{{9, 0.5}, {3, 9}, {7.5, 9}, {6, 15.5}, {13, 6}, {8.5, 6}};
    P.drawPolygon(Bolt);
  } else if (Name == "reload") {
    P.setPen(QPen(QColor(30, 150, 70), 2));
    P.setBrush(Qt::NoBrush);
    P.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, 280 * 16);
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(30, 150, 70));
    P.drawPolygon(QPolygonF{{9, 0}, {15, 3}, {9.5, 7}});
  } else if (Name == "run") {
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(30, 150, 70));
    P.drawPolygon(QPolygonF{{4, 2}, {14, 8}, {4, 14}});
  } else if (Name == "pause") {
    P.setPen(Qt::NoPen);
    P.setBrush(Blue);
    P.drawRect(QRectF(3, 2, 3.5, 12));
    P.drawRect(QRectF(9.5, 2, 3.5, 12));
  } else {
    P.setPen(QPen(Ink, 1.5));
    P.drawLine(3, 8, 13, 8);
    P.drawLine(9, 4, 13, 8);
    P.drawLine(9, 12, 13, 8);
  }
  return QIcon(Pm);
}

const char* ThemeName(const QString& Name) {
  static const QHash<QString, const char*> Names = {
      {"new", "document-new"},   {"open", "document-open"},     {"save", "document-save"},
      {"saveall", "document-save-all"}, {"preview", "document-print-preview"}, {"print", "document-print"},
      {"cut", "edit-cut"},       {"copy", "edit-copy"},         {"paste", "edit-paste"},
      {"undo", "edit-undo"},     {"redo", "edit-redo"},         {"reload", "view-refresh"},
      {"run", "media-playback-start"}, {"pause", "media-playback-pause"}};
  return Names.value(Name, nullptr);
}

}  // namespace

QIcon TIcons::Routine(int ImageIndex) {
  static QIcon Cache[3];
  const int I = (ImageIndex >= 0 && ImageIndex < 3) ? ImageIndex : 0;
  if (Cache[I].isNull()) Cache[I] = RoutineIcon(I);
  return Cache[I];
}

QIcon TIcons::RoutineOfType(const QString& Type) {
  const QString T = Type.toUpper();
  return Routine(T == QLatin1String("MAC") ? 1 : T == QLatin1String("INC") ? 2 : 0);
}

QIcon TIcons::Tool(const QString& Name) {
  static QHash<QString, QIcon> Cache;
  auto It = Cache.find(Name);
  if (It != Cache.end()) return *It;
  QIcon Icon;
  if (const char* Theme = ThemeName(Name)) Icon = QIcon::fromTheme(QLatin1String(Theme));
  if (Icon.isNull()) Icon = Drawn(Name);
  Cache.insert(Name, Icon);
  return Icon;
}

QIcon TIcons::Application() {
  QPixmap Pm = Canvas(32);
  QPainter P(&Pm);
  P.setRenderHint(QPainter::Antialiasing);
  DrawBadge(P, QRectF(1, 1, 30, 30), 5, QPen(QColor(30, 60, 120), 1.5), QColor(40, 110, 200), 20, QStringLiteral("M"));
  return QIcon(Pm);
}

QPixmap TIcons::Picture(int Width, int Height) {
  QPixmap Pm(Width, Height);
  Pm.fill(Qt::transparent);
  QPainter P(&Pm);
  P.setRenderHint(QPainter::Antialiasing);
  QLinearGradient G(0, 0, 0, Height);
  G.setColorAt(0, QColor(60, 120, 200));
  G.setColorAt(1, QColor(20, 50, 110));
  P.setPen(Qt::NoPen);
  P.setBrush(G);
  P.drawRoundedRect(QRectF(0, 0, Width, Height), 4, 4);
  QFont F = P.font();
  F.setPixelSize(std::max(10, Width / 3));
  F.setBold(true);
  P.setFont(F);
  P.setPen(QColor(255, 255, 255, 220));
  P.drawText(QRectF(0, Height * 0.15, Width, Width), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("M"));
  QFont Small = P.font();
  Small.setPixelSize(std::max(7, Width / 7));
  Small.setBold(false);
  P.setFont(Small);
  P.drawText(QRectF(0, Height - Width * 0.6, Width, Width * 0.5), Qt::AlignCenter, QStringLiteral("Orvane"));
  return Pm;
}

}  // namespace orvane::routine_editor
