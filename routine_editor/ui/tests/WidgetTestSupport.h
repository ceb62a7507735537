#pragma once
// Helpers of the routine editor's widget tests: acting on a modal dialog once it is up, and a
// main window connected to a peer with scripted answers (TMainFormFixture, and
// TRealServerFixture over a real `zelvar serve`).
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "connection/ScriptedPrompter.h"
#include "connection/TZelvarConnect.h"
#include "connection/ui/Latin1.h"
#include "routine_editor/TDocumentCommands.h"
#include "routine_editor/dialogs/TRoutinesForm.h"
#include "routine_editor/dialogs/TSettingsStore.h"
#include "routine_editor/ui/TChildForm.h"
#include "routine_editor/ui/TMainForm.h"
#include "routine_editor/ui/TOutputPane.h"
#include "routine_editor/ui/TRoutineEditor.h"
#include "routines/TRoutineStore.h"
#include "testing/ServerSession.h"
#include "testing/TFakeRoutineServer.h"
#include "testing/TZelvarProcess.h"

namespace orvane::routine_editor::tests {

// Runs Action on the first modal dialog of type TDialog that comes up (polling the event loop
// the dialog runs), so a test can drive a dialog that a command opens with exec().
template <class TDialog>
void WhenDialog(std::function<void(TDialog*)> Action, int TimeoutMs = 5000) {
  auto* Timer = new QTimer;
  auto Started = std::make_shared<QElapsedTimer>();
  Started->start();
  Timer->setInterval(5);
  QObject::connect(Timer, &QTimer::timeout, [Timer, Action, Started, TimeoutMs] {
    if (auto* Dialog = dynamic_cast<TDialog*>(QApplication::activeModalWidget())) {
      Timer->stop();
      Timer->deleteLater();
      Action(Dialog);
    } else if (Started->elapsed() > TimeoutMs) {
      Timer->stop();
      Timer->deleteLater();
    }
  });
  Timer->start();
}

// The main window's set-up for a test: answers through Prompter, no welcome dialog unless
// asked, the "Local" profile on Port picked at connect time, and Terminate noted in Terminated.
inline TMainFormSetup LocalSetup(connection::TScriptedPrompter* Prompter, std::function<int()> Port,
                                 bool* Terminated, bool SkipWelcome = true) {
  TMainFormSetup S;
  S.Prompter = Prompter;
  S.SkipWelcome = SkipWelcome;
  S.ConnectOnShow = false;
  S.Terminate = [Terminated] { *Terminated = true; };
  S.PickProfile = [Port] {
    return connection::ui::Picked({"Local", "", "127.0.0.1", std::to_string(Port()), "USER"});
  };
  return S;
}

inline QStringList ListNames(const QListWidget* List) {
  QStringList Names;
  for (int I = 0; I < List->count(); ++I) Names << List->item(I)->text();
  return Names;
}

inline std::string Bytes(const QString& Text) { return connection::ui::FromQ(Text); }

// Waits for the routine dialog's first fill to be over.
inline void WaitFilled(TRoutinesForm* Dialog) {
  const bool Filled = QTest::qWaitFor([Dialog] { return !Dialog->Timer1->isActive() && !Dialog->Busy(); }, 5000);
  QVERIFY2(Filled, "the routine list was not filled");
}

// Types Name into the routine dialog and presses OK.
inline void EnterName(TRoutinesForm* Dialog, const QString& Name) {
  WaitFilled(Dialog);
  Dialog->cbName->setEditText(Name);
  QTest::mouseClick(Dialog->btnOk, Qt::LeftButton);
}

// Answers the Save Routine As dialogs that come up one after the other with Names in turn (a
// name refused brings the dialog back); Shown counts them.
inline void AnswerSaveAs(QStringList Names, int& Shown) {
  if (Names.isEmpty()) return;
  WhenDialog<TSaveRoutineForm>([Names, &Shown](TSaveRoutineForm* Dialog) mutable {
    ++Shown;
    QCOMPARE(Dialog->windowTitle(), QString("Save Routine As"));
    EnterName(Dialog, Names.takeFirst());
    AnswerSaveAs(Names, Shown);
  });
}

// What every main-window test shares: a settings folder of its own, a fresh scripted prompter
// for each test function, the window signed on to the peer on Port as the "Local" profile, and
// an end that asks nothing. A test class derives from QObject and this, and calls InitCase,
// Init and Cleanup from its initTestCase, init and cleanup slots.
//
// The flows below (Check...) are the main window's user stories written once; a test class
// runs each against its own peer, the scripted one and a real server alike, through the
// peer's routine store (PutRoutine, GetRoutine in namespace USER).
class TMainFormFixture {
 protected:
  using Lines = std::vector<std::string>;

  TMainFormFixture(std::function<int()> Port, std::string User, std::string Password)
      : FPort(std::move(Port)), FUser(std::move(User)), FPassword(std::move(Password)) {}
  virtual ~TMainFormFixture() = default;

  virtual void PutRoutine(const std::string& Name, const std::string& Type, const Lines& Text) = 0;
  // The stored lines; empty when there is no such routine.
  virtual Lines GetRoutine(const std::string& Name, const std::string& Type) = 0;

  std::unique_ptr<connection::TScriptedPrompter> Prompter;
  std::unique_ptr<TMainForm> Main;
  bool Terminated = false;
  QSize WindowSize;  // the main window's size when set; else its own

  void InitCase() {
    QVERIFY(FSettingsDir.isValid());
    TSettingsStore::SetUserDirectoryForTests(FSettingsDir.path());
  }

  void Init() {
    Prompter = std::make_unique<connection::TScriptedPrompter>();
    Prompter->Title = "Orvane Routine Editor";
    Terminated = false;
  }

  void Cleanup() {
    if (Main) Finish();
  }

  TMainFormSetup Setup(bool SkipWelcome = true) {
    return LocalSetup(Prompter.get(), FPort, &Terminated, SkipWelcome);
  }

  // Shows the window, active and exposed, and signs on with the right password.
  void StartConnected(bool SkipWelcome = true) {
    Main = std::make_unique<TMainForm>(Setup(SkipWelcome));
    if (WindowSize.isValid()) Main->resize(WindowSize);
    Main->show();
    QApplication::setActiveWindow(Main.get());
    QVERIFY(QTest::qWaitForWindowExposed(Main.get()));
    Prompter->LoginAnswers = {std::make_pair(FUser, FPassword)};
    Main->ConnectAtStart();
    QVERIFY(Main->Connection().Active());
  }

  TChildForm* Open(const std::string& Name, const std::string& Type) {
    return static_cast<TChildForm*>(Main->Store().OpenRoutine(*Main, Name, Type, "USER"));
  }

  // Closes the window without questions: whatever is left open is discarded.
  void Finish() {
    for (TChildForm* Child : Main->Children()) Child->SetModified(false);
    Main->Commands().ExitFlag = 1;
    Main.reset();
  }

  const std::string& SignOnUser() const { return FUser; }
  const std::string& SignOnPassword() const { return FPassword; }

  // A wrong password is asked again; the right one signs on.
  void CheckSignOnWrongThenRight() {
    Main = std::make_unique<TMainForm>(Setup());
    Main->show();
    QCOMPARE(Main->windowTitle(), QString("Zelvar Routine Editor"));
    Prompter->LoginAnswers = {std::make_pair(FUser, std::string("wrong-password")), std::make_pair(FUser, FPassword)};
    Main->ConnectAtStart();
    QVERIFY(Main->Connection().Active());
    QCOMPARE(Prompter->Texts(), std::vector<std::string>{"Password is not valid. Try again."});
    QCOMPARE(Prompter->LoginsAsked.at(1).UserName, FUser);
    QCOMPARE(Main->windowTitle(), QString("Orvane Routine Editor @ 127.0.0.1 : USER"));
    QVERIFY(Main->CheckUpdate->isActive());
    QVERIFY(!Terminated);
  }

  // Open Routine with a mask: the mask refills the list and the dialog stays; the two routines
  // Expected (all the mask matches) are selected and opened. All, when given, is the whole list
  // the dialog shows first.
  void CheckOpenTwoWithAMask(const QString& Mask, const QStringList& Expected, const QStringList& All = {}) {
    StartConnected();
    bool Checked = false;
    WhenDialog<TOpenRoutineForm>([&](TOpenRoutineForm* D) {
      WaitFilled(D);
      QCOMPARE(D->windowTitle(), QString("Open Routine"));
      QCOMPARE(D->cbType->currentText(), QString("INT"));
      if (!All.isEmpty()) QCOMPARE(ListNames(D->lwNames), All);
      D->cbName->setEditText(Mask);
      QTest::mouseClick(D->btnOk, Qt::LeftButton);
      QVERIFY(D->isVisible());  // a mask refills and stays
      QCOMPARE(ListNames(D->lwNames), Expected);
      QCOMPARE(D->cbName->itemText(0), Mask);
      D->lwNames->item(0)->setSelected(true);
      D->lwNames->item(1)->setSelected(true);
      QCOMPARE(D->cbName->currentText(), Expected.join(','));
      Checked = true;
      QTest::mouseClick(D->btnOk, Qt::LeftButton);
    });
    Main->miOpen->trigger();
    QVERIFY(Checked);
    QStringList Titles;
    for (TChildForm* C : Main->Children()) Titles << connection::ui::ToQ(C->RoutineName);
    Titles.sort();
    QCOMPARE(Titles, Expected);
    Main->IdleUpdate();
    QCOMPARE(Main->ActiveChild()->windowTitle(), connection::ui::ToQ(Main->ActiveChild()->RoutineName + ".INT"));
  }

  // An untitled text saved under a name the dialog refuses, then under Name.
  void CheckSaveUntitledWithAnInvalidThenAValidName(const std::string& Invalid, const std::string& Name) {
    StartConnected();
    Main->miNew->trigger();
    TChildForm* Child = Main->ActiveChild();
    QVERIFY(Child && Child->RoutineName.empty());
    QTest::keyClicks(Child->SynEdit(), connection::ui::ToQ(Name + " ; new"));
    int Shown = 0;
    AnswerSaveAs({connection::ui::ToQ(Invalid), connection::ui::ToQ(Name)}, Shown);
    Main->miSave->trigger();
    QCOMPARE(Shown, 2);
    QCOMPARE(Prompter->Texts(), std::vector<std::string>{"\"" + Invalid + "\"\n\n is not valid routine name."});
    QCOMPARE(Child->RoutineName, Name);
    QCOMPARE(GetRoutine(Name, "INT"), Lines{Name + " ; new"});
    QVERIFY(!Child->Modified());
  }

  // Save As onto Existing asks first, then overwrites it with From's text.
  void CheckSaveAsAnExistingNameAsksToOverwrite(const std::string& From, const std::string& Existing) {
    StartConnected();
    TChildForm* Child = Open(From, "INT");
    const Lines Text = GetRoutine(From, "INT");
    WhenDialog<TSaveRoutineForm>([&](TSaveRoutineForm* D) {
      WaitFilled(D);
      QCOMPARE(D->cbName->currentText(), connection::ui::ToQ(From));  // the current name, all selected
      EnterName(D, connection::ui::ToQ(Existing));
    });
    Prompter->Answers = {connection::TMsgResult::Yes};
    Main->miSaveAs->trigger();
    QCOMPARE(Prompter->Texts(),
             std::vector<std::string>{"Routine \"" + Existing + ".INT\" already exists. Overwrite?"});
    QCOMPARE(GetRoutine(Existing, "INT"), Text);
    QCOMPARE(Child->RoutineName, Existing);
  }

  // Compiling Bad (whose line 3 does not compile) lists the error; a double click on it brings
  // Bad to the front with the caret on that line, from behind Other.
  void CheckCompileErrorLeadsToTheLine(const std::string& Bad, const std::string& Other) {
    StartConnected();
    Open(Other, "INT");
    Main->miCompileCurrent->trigger();  // compiles Other, the active one
    TChildForm* BadChild = Open(Bad, "INT");
    QVERIFY(BadChild);
    Main->miCompileCurrent->trigger();
    QListWidget* List = Main->Output()->lbCompile;
    QVERIFY(Main->Output()->isVisible());
    const QList<QListWidgetItem*> Hits = List->findItems(connection::ui::ToQ(Bad + ".INT(3)"), Qt::MatchStartsWith);
    QVERIFY2(Hits.size() == 1, qPrintable(ListNames(List).join('|')));
    Open(Other, "INT");
    QVERIFY(Main->ActiveChild() != BadChild);
    List->setCurrentItem(Hits[0]);
    const QRect Rect = List->visualItemRect(Hits[0]);
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, Rect.center());
    QTest::mouseDClick(List->viewport(), Qt::LeftButton, {}, Rect.center());
    QTRY_COMPARE(Main->ActiveChild(), BadChild);
    QCOMPARE(BadChild->SynEdit()->CaretLine(), 3);
    QTRY_VERIFY(BadChild->SynEdit()->hasFocus());
  }

  // Closing a changed routine asks to save it: Cancel keeps the window, No drops the change,
  // Yes stores it. Name is made afresh for each answer.
  void CheckCloseWithUnsavedChangesAsks(const std::string& Name) {
    StartConnected();
    const std::string First = Name + " ; first", Changed = Name + " ; changed";
    const struct {
      connection::TMsgResult Answer;
      bool Closed;
      std::string Stored;
    } Cases[] = {{connection::TMsgResult::Cancel, false, First},
                 {connection::TMsgResult::No, true, First},
                 {connection::TMsgResult::Yes, true, Changed}};
    for (const auto& C : Cases) {
      PutRoutine(Name, "INT", {First, " quit"});
      TChildForm* Child = Open(Name, "INT");
      QPointer<TChildForm> Guard(Child);
      const int From = static_cast<int>(Name.size()) + 3;
      Child->SynEdit()->setSelection(0, From, 0, From + 5);
      Child->SynEdit()->replaceSelectedText("changed");
      Prompter->Asked.clear();
      Prompter->Answers = {C.Answer};
      Child->close();  // the close box
      QTRY_COMPARE(Prompter->Texts(), std::vector<std::string>{"Routine text has been changed. Save routine?"});
      QTRY_COMPARE(Guard.isNull(), C.Closed);
      QCOMPARE(GetRoutine(Name, "INT").front(), C.Stored);
      if (Guard) Guard->SetModified(false), Guard->CloseNow();
      QTRY_VERIFY(Guard.isNull());
    }
    // Closed routines come back through the recent list.
    QCOMPARE(Main->Recent().Entries().front(), Name + ".INT");
  }

  // A change stored by another session while Name is open is offered for reload, once.
  void CheckUpdateOffersToReloadAChangeFromAnotherSession(const std::string& Name) {
    StartConnected();
    TChildForm* Child = Open(Name, "INT");
    const Lines Changed = {Name + " ; changed elsewhere", " quit"};
    PutRoutine(Name, "INT", Changed);
    Prompter->Answers = {connection::TMsgResult::Yes};
    Main->CheckUpdate->setInterval(20);
    Main->CheckUpdate->start();
    QTRY_COMPARE(Child->Lines(), Changed);
    QCOMPARE(Prompter->Texts(),
             std::vector<std::string>{"Routine " + Name + ".INT has been changed.\nReload from database?"});
    QVERIFY(!Child->Modified());
    // Not asked again: the check keeps running and keeps quiet.
    QSignalSpy Checks(Main->CheckUpdate, &QTimer::timeout);
    QTRY_VERIFY(Checks.count() >= 3);
    QCOMPARE(Prompter->Asked.size(), size_t(1));
    QVERIFY(Main->CheckUpdate->isActive());  // the pause gave it back
  }

 private:
  QTemporaryDir FSettingsDir;
  std::function<int()> FPort;
  std::string FUser, FPassword;
};

// The same over the scripted routine server, made afresh for each test function by Init.
class TFakeServerFixture : public TMainFormFixture {
 protected:
  TFakeServerFixture() : TMainFormFixture([this] { return Server->Port(); }, "dev", "secret") {}

  std::unique_ptr<testing::TFakeRoutineServer> Server;

  void Init() {
    Server = std::make_unique<testing::TFakeRoutineServer>();
    TMainFormFixture::Init();
  }

  void Cleanup() {
    TMainFormFixture::Cleanup();
    Server.reset();
  }

  void PutRoutine(const std::string& Name, const std::string& Type, const Lines& Text) override {
    Server->PutRoutine("USER", Name + "." + Type, Text);
  }
  Lines GetRoutine(const std::string& Name, const std::string& Type) override {
    return Server->GetRoutine("USER", Name + "." + Type).value_or(Lines{});
  }
};

// The same over a real `zelvar serve` on an ephemeral port with a fresh data folder and one
// account, started once for the test class; a server that does not start fails the class.
class TRealServerFixture : public TMainFormFixture {
 protected:
  TRealServerFixture(std::string ZelvarBin, std::string User, std::string Password)
      : TMainFormFixture([this] { return Zelvar->Port(); }, std::move(User), std::move(Password)),
        FZelvarBin(std::move(ZelvarBin)) {}

  std::unique_ptr<testing::TZelvarProcess> Zelvar;

  void InitCase() {
    TMainFormFixture::InitCase();
    Zelvar = std::make_unique<testing::TZelvarProcess>(FZelvarBin, SignOnUser(), SignOnPassword());
    QVERIFY2(Zelvar->Port() != 0, Zelvar->Error().c_str());
  }

  void CleanupCase() { Zelvar.reset(); }

  void PutRoutine(const std::string& Name, const std::string& Type, const Lines& Text) override {
    QVERIFY(testing::PutRoutine(*Zelvar, Name, Type, Text));
  }
  Lines GetRoutine(const std::string& Name, const std::string& Type) override {
    return testing::GetRoutine(*Zelvar, Name, Type);
  }

 private:
  std::string FZelvarBin;
};

}  // namespace orvane::routine_editor::tests
