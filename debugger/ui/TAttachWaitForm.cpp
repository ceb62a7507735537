/*
 * Draws a ticking analog clock and runs the wait dialog. Once the dialog is shown, a timer polls
 * the debugger for the next job until one of three things happens: a reply other than "0" arrives,
 * a call throws, or the user cancels. FDone is set on each of these ends and checked by every
 * handler, so a late tick or a second Cancel does nothing. Cancel, Esc and the close box all go
 * through CancelClick, which asks the debugger to drop the wait.
 */
#include "debugger/ui/TAttachWaitForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "debugger/TZelvarDebugger.h"
#include "routines/RoutineIdentity.h"

namespace orvane::debugger::ui {

TAnalogClock::TAnalogClock(QWidget* Parent) : QWidget(Parent) {
  setFixedSize(72, 72);
  auto* Tick = new QTimer(this);
  // The clock repaints once a second and redraws the hands from the current time; qOverload picks
  // the no-argument update among its overloads.
  connect(Tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  Tick->start(1000);
}

void TAnalogClock::paintEvent(QPaintEvent*) {
  QPainter P(this);
  P.setRenderHint(QPainter::Antialiasing);
  const int Side = std::min(width(), height());
  P.translate(width() / 2.0, height() / 2.0);
  // Maps a 200-unit square centred on the origin onto the widget; at the fixed 72 pixels the scale
  // is 0.36.
  P.scale(Side / 200.0, Side / 200.0);
  P.setPen(QPen(palette().color(QPalette::WindowText), 4));
  P.setBrush(palette().color(QPalette::Base));
  P.drawEllipse(QPointF(0, 0), 94, 94);
  // Twelve turns of 30 degrees make a full circle, so the painter ends at the angle it started
  // from.
  for (int I = 0; I < 12; ++I) {
    P.drawLine(0, -84, 0, -74);
    P.rotate(30);
  }
  const QTime Now = QTime::currentTime();
  auto Hand = [&P](double Degrees, double Length, double Width, const QColor& Colour) {
    P.save();
    P.rotate(Degrees);
    P.setPen(QPen(Colour, Width, Qt::SolidLine, Qt::RoundCap));
    P.drawLine(QPointF(0, 8), QPointF(0, -Length));
    P.restore();
  };
  const QColor Ink = palette().color(QPalette::WindowText);
  // The hour hand also moves within the hour: at 3:30 it sits at 30 × (3 + 0.5) = 105 degrees from
  // twelve.
  Hand(30.0 * ((Now.hour() % 12) + Now.minute() / 60.0), 50, 8, Ink);
  Hand(6.0 * (Now.minute() + Now.second() / 60.0), 72, 5, Ink);
  Hand(6.0 * Now.second(), 80, 2, QColor(200, 30, 30));
}

TAttachWaitForm::TAttachWaitForm(TZelvarDebugger& Debugger, QWidget* Parent) : QDialog(Parent), FDebugger(Debugger) {
  setObjectName(QStringLiteral("AttachWaitForm"));
  setWindowTitle(QStringLiteral("Wait Next Process to Attach"));
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  Clock = new TAnalogClock(this);
  lbText = new QLabel(QStringLiteral("Zelvar Debugger waits a new Zelvar process to attach and debug.\r\n\r\nRun your "
                                     "application to activate debugger or press the Cancel button."),
                      this);
  QFont Bold = lbText->font();
  Bold.setBold(true);
  lbText->setFont(Bold);
  lbText->setAlignment(Qt::AlignCenter);
  lbText->setWordWrap(true);
  lbText->setMinimumWidth(300);
  btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  connect(btnCancel, &QPushButton::clicked, this, &TAttachWaitForm::CancelClick);
  WaitAttach = new QTimer(this);
  WaitAttach->setObjectName(QStringLiteral("WaitAttach"));
  WaitAttach->setInterval(50);
  connect(WaitAttach, &QTimer::timeout, this, &TAttachWaitForm::WaitAttachTimer);
  auto* Top = new QHBoxLayout;
  Top->addWidget(Clock);
  Top->addWidget(lbText, 1);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(btnCancel);
  Buttons->addStretch();
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Top);
  Layout->addLayout(Buttons);
  Layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAttachWaitForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Polling starts only once the dialog is visible, and never again after the wait has ended.
  if (!FDone) WaitAttach->start();
}

void TAttachWaitForm::WaitAttachTimer() {
  if (FDone) return;
  try {
    const std::string Reply = FDebugger.PollNextJob();
    // "0" means no job has been attached yet, so polling goes on.
    if (Reply == "0") return;
    WaitAttach->stop();
    FDone = true;
    // A reply that does not parse as a number gives 0, the same value as a cancel.
    ProcessId = routines::StrToIntDef(Reply, 0);
    accept();
  } catch (const std::exception& Error) {
    WaitAttach->stop();
    FDone = true;
    ProcessId = 0;
    if (OnError) OnError(Error.what());
    // Calls the base reject, not the override, so no CancelNextJob follows the failed call.
    QDialog::reject();
  }
}

void TAttachWaitForm::CancelClick() {
  if (FDone) return;
  WaitAttach->stop();
  FDone = true;
  ProcessId = 0;
  try {
    FDebugger.CancelNextJob();
  } catch (const std::exception& Error) {
    if (OnError) OnError(Error.what());
  }
  // Calls the base reject because reject() is overridden to come back into CancelClick.
  QDialog::reject();
}

// Esc and the close box cancel the registration as the button does.
void TAttachWaitForm::reject() { CancelClick(); }

}  // namespace orvane::debugger::ui
