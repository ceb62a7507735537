#include "connection/ui/TWaitIndicator.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include "connection/TZelvarConnect.h"
#include "connection/ui/Latin1.h"

namespace orvane::connection::ui {

namespace {

bool IsUserInput(QEvent::Type Type) {
  switch (Type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::Gesture:
    case QEvent::NativeGesture:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave:
    case QEvent::ToolTip:
    case QEvent::WhatsThis:
      return true;
    default:
      return false;
  }
}

}  // namespace

TWaitIndicator::TWaitIndicator(TZelvarConnect& Connection, QWidget* MainWindow)
    : FConnection(Connection), FMainWindow(MainWindow) {
  FConnection.OnWaiting = [this](TZelvarConnect&, int ElapsedMs) { Waiting(ElapsedMs); };
  FConnection.OnWaitEnd = [this](TZelvarConnect&) { Ended(); };
}

TWaitIndicator::~TWaitIndicator() {
  FConnection.OnWaiting = nullptr;
  FConnection.OnWaitEnd = nullptr;
  Ended();
  delete FWindow;
}

void TWaitIndicator::Create() {
  // A window of its own rather than a child of the main window: the request may come from a
  // modal dialog, and the indicator has to stand above whatever window is in front.
  FWindow = new QFrame(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  FWindow->setObjectName(QStringLiteral("WaitIndicator"));
  FWindow->setFrameShape(QFrame::Box);
  FWindow->setFrameShadow(QFrame::Raised);
  FWindow->setLineWidth(1);
  FWindow->setAutoFillBackground(true);
  FWindow->setWindowModality(Qt::ApplicationModal);
  auto* Layout = new QHBoxLayout(FWindow);
  Layout->setContentsMargins(12, 8, 8, 8);
  Layout->setSpacing(10);
  FText = new QLabel(FWindow);
  FText->setObjectName(QStringLiteral("WaitText"));
  FElapsed = new QLabel(FWindow);
  FElapsed->setObjectName(QStringLiteral("WaitElapsed"));
  FElapsed->setMinimumWidth(FElapsed->fontMetrics().horizontalAdvance(QStringLiteral("000 s")));
  FElapsed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  FDisconnect = new QPushButton(QStringLiteral("Disconnect"), FWindow);
  FDisconnect->setObjectName(QStringLiteral("btnDisconnect"));
  FDisconnect->setToolTip(QStringLiteral("Stop waiting and close the session; use Reconnect to connect again"));
  Layout->addWidget(FText, 1);
  Layout->addWidget(FElapsed);
  Layout->addWidget(FDisconnect);
  connect(FDisconnect, &QPushButton::clicked, this, [this] { FConnection.AbandonWait(); });
}

void TWaitIndicator::Show(int ElapsedMs) {
  if (!FWindow) Create();
  FElapsed->setText(QStringLiteral("%1 s").arg(ElapsedMs / 1000));
  if (FShowing) return;
  FText->setText(QStringLiteral("Waiting for the server at ") + ToQ(FConnection.ServerText()) + QChar(0x2026));
  FWindow->adjustSize();
  QWidget* Over = QApplication::activeWindow();
  if (!Over || Over == FWindow) Over = FMainWindow;
  QRect Area;
  if (Over && Over->isVisible())
    Area = Over->frameGeometry();
  else if (QScreen* Screen = QGuiApplication::primaryScreen())
    Area = Screen->availableGeometry();
  const QSize Size = FWindow->sizeHint();
  FWindow->move(Area.center().x() - Size.width() / 2, Area.top() + Area.height() / 3 - Size.height() / 2);
  FWindow->show();
  FWindow->raise();
  FDisconnect->setFocus();
  // The command's hourglass stays on the other windows; the button needs the pointer.
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  FShowing = true;
}

void TWaitIndicator::Waiting(int ElapsedMs) {
  if (!FFiltering) {
    qApp->installEventFilter(this);
    FFiltering = true;
  }
  if (ElapsedMs >= ShowAfterMs) Show(ElapsedMs);
  // Before the indicator shows, input waits in the window system's queue (type-ahead of a
  // short wait is delivered afterwards); once it shows, input reaches the indicator and is
  // dropped everywhere else, as a modal dialog drops it.
  QEventLoop::ProcessEventsFlags Flags = QEventLoop::ExcludeSocketNotifiers;
  if (!FShowing) Flags |= QEventLoop::ExcludeUserInputEvents;
  QCoreApplication::processEvents(Flags);
}

void TWaitIndicator::Ended() {
  if (FShowing) {
    FShowing = false;
    FWindow->hide();
    QApplication::restoreOverrideCursor();
  }
  if (FFiltering) {
    qApp->removeEventFilter(this);
    FFiltering = false;
  }
}

bool TWaitIndicator::BelongsToIndicator(QObject* Object) const {
  if (!FWindow || !Object) return false;
  if (Object->isWidgetType()) {
    auto* Widget = static_cast<QWidget*>(Object);
    return Widget == FWindow || FWindow->isAncestorOf(Widget);
  }
  return Object->isWindowType() && Object == FWindow->windowHandle();
}

bool TWaitIndicator::eventFilter(QObject* Watched, QEvent* Event) {
  const QEvent::Type Type = Event->type();
  if (Type == QEvent::Timer) {
    // Timers are held as commands hold them: a timer's work may talk to the server. A timer
    // event comes again at the next interval until the timer is stopped, so none is lost.
    // Widgets and windows keep theirs: painting and layout run on them.
    return !(Watched->isWidgetType() || Watched->isWindowType());
  }
  if (IsUserInput(Type)) return !BelongsToIndicator(Watched);
  // Closing a window or quitting now would end the command under this wait. An eaten close
  // event still counts as accepted, so it is refused outright: the window stays.
  if ((Type == QEvent::Close || Type == QEvent::Quit) && !BelongsToIndicator(Watched)) {
    Event->ignore();
    return true;
  }
  return false;
}

}  // namespace orvane::connection::ui
