/*
 * Implements a colour combo box whose items carry a TColor as int data, with a last "Custom..."
 * item that has no data. AddColor inserts new colours before that item. SetColor selects a colour,
 * adding it first when it is not listed, without emitting signals. Activated opens a colour dialog
 * for Custom, restores the previous choice on Cancel, and emits ColorChanged with the result.
 */
#include "routine_editor/ui/TColorCombo.h"

#include <QColorDialog>
#include <QPainter>

#include "highlight/qsci/SynQsciLexer.h"

namespace orvane::routine_editor {

using namespace highlight;

namespace {
// A 16x12 icon: a black outline filled with the colour, with white given as ToQColor's fallback.
QIcon Swatch(TColor Color) {
  QPixmap Pm(16, 12);
  Pm.fill(Qt::transparent);
  QPainter P(&Pm);
  P.setPen(Qt::black);
  P.setBrush(qsci::TSynQsciLexer::ToQColor(Color, Qt::white));
  P.drawRect(0, 0, 15, 11);
  return QIcon(Pm);
}
}  // namespace

TColorCombo::TColorCombo(QWidget* Parent) : QComboBox(Parent) {
  const struct {
    TColor Color;
    const char* Name;
  } Standard[] = {{clBlack, "Black"},   {clMaroon, "Maroon"}, {clGreen, "Green"},   {clOlive, "Olive"},
                  {clNavy, "Navy"},     {clPurple, "Purple"}, {clTeal, "Teal"},     {clGray, "Gray"},
                  {clSilver, "Silver"}, {clRed, "Red"},       {clLime, "Lime"},     {clYellow, "Yellow"},
                  {clBlue, "Blue"},     {clFuchsia, "Fuchsia"}, {clAqua, "Aqua"},   {clWhite, "White"},
                  {clWindow, "Window"}, {clWindowText, "Window Text"}};
  for (const auto& S : Standard) AddColor(S.Color, QLatin1String(S.Name));
  addItem(QStringLiteral("Custom..."));
  connect(this, &QComboBox::activated, this, &TColorCombo::Activated);
}

int TColorCombo::AddColor(TColor Color, const QString& Name) {
  // Unless FCustomIndex is set, a new colour goes before a trailing item with null data. With 18
  // colours plus Custom (19 items) it lands at index 18, which pushes Custom to 19. While the
  // constructor fills the list there is no Custom yet, so colours are appended.
  const int Index = FCustomIndex >= 0 ? FCustomIndex : count() - (count() > 0 && itemData(count() - 1).isNull() ? 1 : 0);
  insertItem(Index, Swatch(Color), Name, QVariant(static_cast<int>(Color)));
  return Index;
}

TColor TColorCombo::Color() const {
  const QVariant Data = currentData();
  // The Custom item has no data, so Color returns clNone while it is current.
  return Data.isValid() ? static_cast<TColor>(Data.toInt()) : clNone;
}

void TColorCombo::SetColor(TColor Color) {
  int Index = findData(QVariant(static_cast<int>(Color)));
  if (Index < 0) {
    // An unlisted colour is named "None" for clNone, and otherwise by its #rrggbb text.
    QString Name = Color == clNone ? QStringLiteral("None")
                                   : qsci::TSynQsciLexer::ToQColor(Color, Qt::black).name();
    Index = AddColor(Color, Name);
  }
  // The blocker keeps a programmatic selection from emitting activated or change signals;
  // FLastIndex records it for a later Cancel.
  const QSignalBlocker Quiet(this);
  setCurrentIndex(Index);
  FLastIndex = Index;
}

void TColorCombo::Activated(int Index) {
  if (itemData(Index).isNull()) {  // "Custom..."
    const QColor Chosen = QColorDialog::getColor(qsci::TSynQsciLexer::ToQColor(Color(), Qt::black), this);
    // When the dialog is cancelled, the previous entry is selected again quietly and no
    // ColorChanged is emitted.
    if (!Chosen.isValid()) {
      const QSignalBlocker Quiet(this);
      setCurrentIndex(FLastIndex);
      return;
    }
    // SetColor moves the selection to the chosen colour, adding an entry when needed; the lines
    // below then record it and report it.
    SetColor(RGBColor(static_cast<std::uint8_t>(Chosen.red()), static_cast<std::uint8_t>(Chosen.green()),
                      static_cast<std::uint8_t>(Chosen.blue())));
  }
  FLastIndex = currentIndex();
  emit ColorChanged(Color());
}

}  // namespace orvane::routine_editor
