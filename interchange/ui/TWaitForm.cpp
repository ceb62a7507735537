/*
 * Runs the "Data Transfer" wait window and the copy animation inside it. The animation's timer
 * moves a frame counter round 16 frames and repaints, and paintEvent turns the frame into the
 * sheet's place on an arc between two folders. The Cancel button, Escape and the close box during
 * a transfer only set FCancelled. The transfer reads that flag through Poll, which runs pending
 * events at most once per 15 ms unless forced. ShowTransfer opens a transfer and clears the flag;
 * Finish ends it and makes the window non-modal again.
 */
#include "interchange/ui/TWaitForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace orvane::interchange::ui {

namespace {
// T is FFrame / 15, so frame 0 is the left end and frame 15 the right end. At 70 ms a frame, one
// flight takes 1120 ms.
constexpr int FrameCount = 16;
// Poll's shortest gap between two event runs, unless Force is given.
constexpr int PollIntervalMs = 15;

// The back's top edge is 4 px lower up to 35% of the width and rises to the full height by 42%.
// The lighter front rectangle starts 9 px down, so the back shows above it.
void DrawFolder(QPainter& P, const QRectF& R) {
  P.setPen(QPen(QColor(150, 110, 20), 1));
  P.setBrush(QColor(240, 200, 90));
  QPainterPath Back;
  Back.moveTo(R.left(), R.top() + 4);
  Back.lineTo(R.left() + R.width() * 0.35, R.top() + 4);
  Back.lineTo(R.left() + R.width() * 0.42, R.top());
  Back.lineTo(R.right(), R.top());
  Back.lineTo(R.right(), R.bottom());
  Back.lineTo(R.left(), R.bottom());
  Back.closeSubpath();
  P.drawPath(Back);
  P.setBrush(QColor(250, 220, 120));
  P.drawRect(R.adjusted(0, 9, 0, 0));
}

// The sheet is a 14 by 18 rectangle centred on At, with ruled lines at Y = -5, -2, 1 and 4.
// save/restore keeps the translation and rotation away from later drawing.
void DrawSheet(QPainter& P, const QPointF& At, qreal Angle) {
  P.save();
  P.translate(At);
  P.rotate(Angle);
  P.setPen(QPen(QColor(90, 90, 100), 1));
  P.setBrush(Qt::white);
  P.drawRect(QRectF(-7, -9, 14, 18));
  P.setPen(QPen(QColor(150, 150, 160), 1));
  for (int Y = -5; Y <= 5; Y += 3) P.drawLine(QPointF(-4, Y), QPointF(4, Y));
  P.restore();
}
}  // namespace

TCopyAnimation::TCopyAnimation(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("Animate"));
  setFixedSize(272, 60);
  FTimer = new QTimer(this);
  FTimer->setInterval(70);
  // The frame wraps from 15 back to 0. The timer only fires while events are processed, so during
  // a transfer it depends on Poll.
  connect(FTimer, &QTimer::timeout, this, [this] {
    FFrame = (FFrame + 1) % FrameCount;
    update();
  });
}

void TCopyAnimation::Start() { FTimer->start(); }
void TCopyAnimation::Stop() { FTimer->stop(); }
bool TCopyAnimation::Active() const { return FTimer->isActive(); }

void TCopyAnimation::paintEvent(QPaintEvent*) {
  QPainter P(this);
  P.setRenderHint(QPainter::Antialiasing);
  const QRectF From(20, 22, 44, 32);
  // With the fixed width of 272 the right folder starts at 208. Both folders are 44 wide, so the
  // centres are at 42 and 230.
  const QRectF To(width() - 64, 22, 44, 32);
  DrawFolder(P, From);
  DrawFolder(P, To);
  // The sheet rises out of the left folder, arcs over and drops into the right one.
  const qreal T = static_cast<qreal>(FFrame) / (FrameCount - 1);
  const qreal X = From.center().x() + (To.center().x() - From.center().x()) * T;
  // A parabola: Y is 26 at T = 0 and T = 1 and 8 at T = 0.5, since 72 × 0.25 = 18. The tilt turns
  // from -20 to +20 degrees.
  const qreal Y = From.top() + 4 - 4 * 18 * T * (1 - T);
  DrawSheet(P, QPointF(X, Y), -20 + 40 * T);
}

TWaitForm::TWaitForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("WaitForm"));
  setWindowTitle(QStringLiteral("Data Transfer"));
  // With CustomizeWindowHint, only the title hint is set, so the title bar shows no close,
  // minimise or maximise buttons.
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  Animate = new TCopyAnimation(this);
  lbText = new QLabel(this);
  lbText->setObjectName(QStringLiteral("lbText"));
  lbText->setWordWrap(true);
  lbText->setMinimumWidth(360);
  lbProgress = new QLabel(this);
  lbProgress->setObjectName(QStringLiteral("lbProgress"));
  btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  connect(btnCancel, &QPushButton::clicked, this, [this] { FCancelled = true; });

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(btnCancel);
  Buttons->addStretch();
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(Animate, 0, Qt::AlignHCenter);
  Layout->addWidget(lbText);
  Layout->addWidget(lbProgress);
  Layout->addLayout(Buttons);
  // At least 400 px wide, or wider if the layout asks for more; after that the size is fixed.
  setFixedSize(sizeHint().expandedTo(QSize(400, 0)));
  FLastPoll.start();
}

void TWaitForm::SetText(const QString& Text) { lbText->setText(Text); }
void TWaitForm::SetProgress(const QString& Text) { lbProgress->setText(Text); }

void TWaitForm::ShowTransfer() {
  // Clears a Cancel left over from an earlier transfer, so it cannot stop this one.
  FCancelled = false;
  setWindowModality(Qt::ApplicationModal);
  if (const QScreen* Screen = QGuiApplication::primaryScreen())
    move(Screen->availableGeometry().center() - rect().center());
  show();
  raise();
  Animate->Start();
  // Forced, so the window paints at once instead of waiting out the 15 ms gap.
  Poll(true);
}

bool TWaitForm::Poll(bool Force) {
  if (Force || FLastPoll.elapsed() >= PollIntervalMs) {
    QCoreApplication::processEvents();
    FLastPoll.restart();
  }
  return FCancelled;
}

void TWaitForm::Finish() {
  Animate->Stop();
  hide();
  setWindowModality(Qt::NonModal);
}

// Escape and the window's close box ask for the same thing as the button.
void TWaitForm::reject() { FCancelled = true; }

void TWaitForm::closeEvent(QCloseEvent* Event) {
  // Once Finish has stopped the animation, or while the window is hidden, close works as usual.
  // During a transfer the event is ignored, so the window stays up and only the flag is set.
  if (!isVisible() || !Animate->Active()) {
    QDialog::closeEvent(Event);
    return;
  }
  FCancelled = true;
  Event->ignore();
}

}  // namespace orvane::interchange::ui
