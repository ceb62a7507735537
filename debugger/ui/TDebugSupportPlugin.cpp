/*
 * Keeps an editor's debugger marks in step with the Flags callback. Refresh runs on every text
 * change and whenever it is called. It maps each line's bits to at most one glyph marker, one
 * line-colour marker and a white text indicator, and adds or deletes only the markers that differ.
 * The constructor defines the markers and assigns them to margins once. A viewport event filter
 * turns a left press and release at nearly the same gutter spot into OnGutterClick. Scintilla
 * lines are 0-based, while Flags, GlyphAt, ColourAt and the click use 1-based lines.
 */
#include "debugger/ui/TDebugSupportPlugin.h"

#include <Qsci/qsciscintilla.h>

#include <QMouseEvent>

#include "debugger/TZelvarDebugger.h"
#include "debugger/ui/TDebugGlyphs.h"

namespace orvane::debugger::ui {

namespace {
// Bits 16 to 19, one for each glyph marker.
constexpr unsigned GlyphMask = 0xFu << TDebugSupportPlugin::GlyphMarker;
// Scintilla takes colours as 0xBBGGRR, so Bgr(255, 255, 255) gives 0xFFFFFF.
constexpr long Bgr(int R, int G, int B) { return R | (G << 8) | (B << 16); }
}  // namespace

TDebugSupportPlugin::TDebugSupportPlugin(QsciScintilla* Editor) : QObject(Editor), FEditor(Editor) {
  setObjectName(QStringLiteral("DebugSupportPlugin"));
  for (int I = 0; I < 4; ++I) FEditor->markerDefine(TDebugGlyphs::Gutter(I), GlyphMarker + I);
  FEditor->markerDefine(QsciScintilla::Background, ExecLineMarker);
  FEditor->setMarkerBackgroundColor(QColor(0, 0, 255), ExecLineMarker);
  FEditor->markerDefine(QsciScintilla::Background, BreakLineMarker);
  FEditor->setMarkerBackgroundColor(QColor(255, 0, 0), BreakLineMarker);
  // The glyphs belong to the symbol margin; the line colours to no margin.
  for (int Margin = 0; Margin < 5; ++Margin) {
    const int Mask = FEditor->marginMarkerMask(Margin);
    if (FEditor->marginType(Margin) == QsciScintilla::SymbolMargin)
      FEditor->setMarginMarkerMask(Margin, (Mask | static_cast<int>(GlyphMask)) &
                                               ~((1 << ExecLineMarker) | (1 << BreakLineMarker)));
    else
      FEditor->setMarginMarkerMask(Margin, Mask & ~static_cast<int>(GlyphMask) &
                                               ~((1 << ExecLineMarker) | (1 << BreakLineMarker)));
  }
  // INDIC_TEXTFORE recolours the text under the ranges Refresh fills, giving white text on the
  // blue or red line.
  FEditor->SendScintilla(QsciScintillaBase::SCI_INDICSETSTYLE, static_cast<unsigned long>(TextIndicator),
                         static_cast<long>(QsciScintillaBase::INDIC_TEXTFORE));
  FEditor->SendScintilla(QsciScintillaBase::SCI_INDICSETFORE, static_cast<unsigned long>(TextIndicator),
                         Bgr(255, 255, 255));
  FEditor->viewport()->installEventFilter(this);
  connect(FEditor, &QsciScintilla::textChanged, this, &TDebugSupportPlugin::Refresh);
}

int TDebugSupportPlugin::GlyphOf(int F) {
  const bool Exec = F & lfExecutionPoint, Break = F & lfBreakpoint;
  // The execution point outranks a breakpoint, which outranks the session dot; flags carrying both
  // the execution and breakpoint bits give glyph 2.
  if (Exec && Break) return 2;
  if (Exec) return 1;
  if (Break) return 3;
  if (F & lfSession) return 0;
  return -1;
}

int TDebugSupportPlugin::GlyphAt(long long Line) const {
  const unsigned Bits = static_cast<unsigned>(FEditor->markersAtLine(static_cast<int>(Line - 1)));
  // If several glyph markers were set, the lowest index is reported.
  for (int I = 0; I < 4; ++I)
    if (Bits & (1u << (GlyphMarker + I))) return I;
  return -1;
}

int TDebugSupportPlugin::ColourAt(long long Line) const {
  const unsigned Bits = static_cast<unsigned>(FEditor->markersAtLine(static_cast<int>(Line - 1)));
  if (Bits & (1u << ExecLineMarker)) return 1;
  if (Bits & (1u << BreakLineMarker)) return 2;
  return 0;
}

void TDebugSupportPlugin::Refresh() {
  const int Count = FEditor->lines();
  FEditor->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, static_cast<unsigned long>(TextIndicator));
  const long Length = FEditor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
  // The indicator is cleared over the whole document first, because lines that lost their colour
  // are not visited to clear it.
  FEditor->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0UL, Length);
  for (int L = 0; L < Count; ++L) {
    // Without a Flags callback every line gets 0, so Refresh removes every mark it owns.
    const int F = Flags ? Flags(L + 1) : 0;
    const int Glyph = GlyphOf(F);
    const int Colour = (F & lfExecutionPoint) ? ExecLineMarker : (F & lfBreakpoint) ? BreakLineMarker : -1;
    const unsigned Want = (Glyph >= 0 ? 1u << (GlyphMarker + Glyph) : 0u) | (Colour >= 0 ? 1u << Colour : 0u);
    // Only this plugin's markers are compared, so other markers on the line are left alone.
    const unsigned Mine = GlyphMask | (1u << ExecLineMarker) | (1u << BreakLineMarker);
    const unsigned Have = static_cast<unsigned>(FEditor->markersAtLine(L)) & Mine;
    if (Have != Want) {
      for (int M : {GlyphMarker, GlyphMarker + 1, GlyphMarker + 2, GlyphMarker + 3, ExecLineMarker, BreakLineMarker}) {
        const bool On = Want & (1u << M), Was = Have & (1u << M);
        if (On && !Was) FEditor->markerAdd(L, M);
        if (!On && Was) FEditor->markerDelete(L, M);
      }
    }
    if (Colour >= 0) {
      const long Start = FEditor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(L));
      const long End = FEditor->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(L));
      // The fill runs from line start to line end, leaving out the line break; an empty line has
      // no range and gets no fill.
      if (End > Start)
        FEditor->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(Start), End - Start);
    }
  }
  FEditor->viewport()->update();
}

int TDebugSupportPlugin::GutterWidth() const {
  int Width = 0;
  for (int Margin = 0; Margin < 5; ++Margin) Width += FEditor->marginWidth(Margin);
  return Width;
}

long long TDebugSupportPlugin::LineAtY(int Y) const {
  const long First = FEditor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
  const long Height = std::max(1L, FEditor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));
  const long Visible = First + Y / Height;
  const long Document = FEditor->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE, static_cast<unsigned long>(Visible));
  // A Y below the last line gives -1, so no click is reported.
  if (Document < 0 || Document >= FEditor->lines()) return -1;
  return Document + 1;
}

bool TDebugSupportPlugin::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FEditor->viewport()) {
    if (Event->type() == QEvent::MouseButtonPress) {
      const QPoint P = static_cast<QMouseEvent*>(Event)->position().toPoint();
      // Only a press well inside the gutter starts a click there.
      FPress = P.x() < GutterWidth() - 2 ? P : QPoint(-100, -100);
    } else if (Event->type() == QEvent::MouseButtonRelease) {
      auto* Mouse = static_cast<QMouseEvent*>(Event);
      const QPoint P = Mouse->position().toPoint();
      const QPoint Press = FPress;
      FPress = QPoint(-100, -100);
      const int Dx = P.x() - Press.x(), Dy = P.y() - Press.y();
      // Press.x() >= 0 excludes the sentinel, and a squared movement up to 12 (about 3.5 pixels)
      // still counts as a click. The line is taken from the press position.
      if (Mouse->button() == Qt::LeftButton && Press.x() >= 0 && Dx * Dx + Dy * Dy <= 12) {
        const long long Line = LineAtY(Press.y());
        if (Line > 0 && OnGutterClick) OnGutterClick(Line);
      }
    }
  }
  // Events are never consumed, so the editor still gets its own presses and releases.
  return QObject::eventFilter(Watched, Event);
}

}  // namespace orvane::debugger::ui
