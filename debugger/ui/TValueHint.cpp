/*
 * Shows the value of the expression under a resting mouse pointer in a tooltip-style label. The
 * object filters events on both the editor and its viewport. Mouse moves in the viewport restart a
 * single-shot 800 ms timer while Active holds; leaving, losing focus, deactivation or hiding stop
 * the timer and close the hint. When the timer fires, HintTimerTick calls ShowHintAt with the
 * cursor position, which asks ExpressionAt for the text there, passes it to Evaluate and shows the
 * label next to the pointer. FHintAt records where the hint appeared, so that a later move of more
 * than 6 px closes it.
 */
#include "debugger/ui/TValueHint.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "connection/ui/Latin1.h"
#include "debugger/DebugText.h"
#include "routines/RoutineIdentity.h"

namespace orvane::debugger::ui {

using connection::ui::ToQ;

// The editor is the QObject parent, so the hint object is deleted with it. Mouse tracking is
// needed so that MouseMove arrives with no button held.
TValueHint::TValueHint(QsciScintilla* Editor) : QObject(Editor), FEditor(Editor) {
  setObjectName(QStringLiteral("ValueHint"));
  HintTimer = new QTimer(this);
  HintTimer->setObjectName(QStringLiteral("HintTimer"));
  HintTimer->setInterval(800);
  HintTimer->setSingleShot(true);
  connect(HintTimer, &QTimer::timeout, this, &TValueHint::HintTimerTick);
  FEditor->viewport()->setMouseTracking(true);
  FEditor->viewport()->installEventFilter(this);
  FEditor->installEventFilter(this);
}

// FHint has no parent, so it is deleted here. Deleting a null QPointer does nothing, so a hint
// that was never created, or was already destroyed, is skipped.
TValueHint::~TValueHint() { delete FHint; }

void TValueHint::CloseHint() {
  if (FHint) FHint->hide();
  // An off-viewport point, so no real mouse position lies within 6 px of a closed hint.
  FHintAt = QPoint(-100, -100);
}

std::string TValueHint::ExpressionAt(const QPoint& Point) const {
  auto* E = FEditor;
  // SCI_POSITIONFROMPOINTCLOSE gives -1 away from text. The selection test below still works then,
  // because Start is never negative, so -1 >= Start fails.
  const long Pos = E->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINTCLOSE, static_cast<unsigned long>(Point.x()),
                                    static_cast<long>(Point.y()));
  if (E->hasSelectedText()) {
    const long Start = E->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
    const long End = E->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
    if (Pos >= Start && Pos < End) {
      // The character pointer exposes the whole document as contiguous bytes, so Start..End
      // indexes it directly.
      const char* Data = reinterpret_cast<const char*>(E->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
      return routines::Trim(std::string_view(Data + Start, static_cast<std::size_t>(End - Start)));
    }
  }
  if (Pos < 0) return {};
  const long Line = E->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(Pos));
  const long LineStart = E->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(Line));
  const long LineEnd = E->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(Line));
  const char* Data = reinterpret_cast<const char*>(E->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
  // The word is looked for within the current line only, without its end-of-line. For example, Pos
  // 5 in " s total=total+x" gives offset 5, which yields "total".
  const std::string_view Text(Data + LineStart, static_cast<std::size_t>(LineEnd - LineStart));
  return routines::Trim(WordAround(Text, Pos - LineStart));
}

void TValueHint::HintTimerTick() {
  HintTimer->stop();
  // Clears the editor's own tooltip before a hint may be shown.
  FEditor->setToolTip(QString());
  // No hint is shown while any widget holds the mouse grab, for instance during a drag.
  if (!Active || !Active() || QWidget::mouseGrabber()) return;
  ShowHintAt(QCursor::pos());
}

void TValueHint::ShowHintAt(const QPoint& Global) {
  const QPoint Local = FEditor->viewport()->mapFromGlobal(Global);
  // The pointer may have left the viewport while the timer ran.
  if (!FEditor->viewport()->rect().contains(Local)) return;
  const std::string Expression = ExpressionAt(Local);
  if (Expression.empty() || !Evaluate) return;
  std::string Value;
  if (!Evaluate(Expression, Value)) return;
  if (!FHint) {
    // A parentless Qt::ToolTip window floats above the editor and is not clipped by it. Plain text
    // keeps markup-like characters in values as typed.
    FHint = new QLabel(nullptr, Qt::ToolTip);
    FHint->setObjectName(QStringLiteral("ValueHintWindow"));
    FHint->setForegroundRole(QPalette::ToolTipText);
    FHint->setBackgroundRole(QPalette::ToolTipBase);
    FHint->setAutoFillBackground(true);
    FHint->setFrameShape(QFrame::Box);
    FHint->setWordWrap(true);
    FHint->setTextFormat(Qt::PlainText);
  }
  FHint->setText(ToQ(" " + Expression + " = " + Value + " "));
  // 800 is used only when no screen contains the point. Capping the width to the screen makes word
  // wrap break long values.
  int ScreenWidth = 800;
  if (QScreen* Screen = QGuiApplication::screenAt(Global)) ScreenWidth = Screen->availableGeometry().width();
  FHint->setMaximumWidth(ScreenWidth);
  FHint->adjustSize();
  FHint->move(Global + QPoint(14, 14));
  FHint->show();
  // FHintAt is kept in viewport coordinates, the same space as the MouseMove positions compared
  // below.
  FHintAt = Local;
}

bool TValueHint::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::MouseMove:
      if (Watched == FEditor->viewport()) {
        const QPoint P = static_cast<QMouseEvent*>(Event)->position().toPoint();
        // With a hint shown at (100,10), a move to (107,10) closes it, while a move to (106,10)
        // keeps it.
        if (FHint && FHint->isVisible() && (std::abs(P.x() - FHintAt.x()) > 6 || std::abs(P.y() - FHintAt.y()) > 6))
          CloseHint();
        // Each move restarts the timer, so a hint comes only after the pointer rests for the full
        // interval.
        if (Active && Active()) HintTimer->start();
      }
      break;
    case QEvent::Leave:
    case QEvent::FocusOut:
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
      HintTimer->stop();
      CloseHint();
      break;
    default: break;
  }
  // Events are never consumed; the editor still handles every one of them.
  return QObject::eventFilter(Watched, Event);
}

}  // namespace orvane::debugger::ui
