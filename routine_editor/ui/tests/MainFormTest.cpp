// The routine editor's main flows, driven through its windows against a scripted peer.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QStatusTipEvent>
#include <QClipboard>
#include <QMdiArea>
#include <QMenu>
#include <QSignalSpy>
#include <QStatusBar>

#include "highlight/SynHighlighterAttributes.h"
#include "highlight/SynHighlighterMumpsMAC.h"
#include "highlight/qsci/SynQsciLexer.h"
#include "routine_editor/ui/TColorCombo.h"
#include "routine_editor/TDocumentCommands.h"
#include "routine_editor/TFindCommands.h"
#include "routine_editor/ui/TOptionsForm.h"
#include "routine_editor/ui/TOutputPane.h"
#include "routine_editor/ui/TRoutinePrinter.h"
#include <QDir>
#include <QFileInfo>
#include "routine_editor/ui/TSearchDialogs.h"
#include "routine_editor/ui/TWelcomeForm.h"
#include "routine_editor/ui/tests/WidgetTestSupport.h"
#include "routines/TRoutineStore.h"
#include "testing/TFakeRoutineServer.h"

using namespace orvane;
using namespace orvane::routine_editor;
using namespace orvane::routine_editor::tests;
using connection::TMsgIcon;
using connection::TMsgResult;
using Lines = std::vector<std::string>;

class MainFormTest : public QObject, public TMainFormFixture {
  Q_OBJECT

 public:
  MainFormTest() : TMainFormFixture([this] { return Server->Port(); }, "dev", "secret") {}

 private:
  std::unique_ptr<testing::TFakeRoutineServer> Server;

 private slots:
  void initTestCase() { InitCase(); }

  void init() {
    Server = std::make_unique<testing::TFakeRoutineServer>();
    Server->PutRoutine("USER", "ABC1.INT", {"ABC1 ; first", " quit"});
    Server->PutRoutine("USER", "ABC2.INT", {"ABC2 ; second", " quit"});
    Server->PutRoutine("USER", "XYZ.INT", {"XYZ ; other", " quit"});
    Init();
  }

  void cleanup() {
    Cleanup();
    Server.reset();
  }

  void signOnWithAWrongPasswordThenTheRightOne() {
    Main = std::make_unique<TMainForm>(Setup());
    Main->show();
    QCOMPARE(Main->windowTitle(), QString("Zelvar Routine Editor"));
    Prompter->LoginAnswers = {std::make_pair(std::string("dev"), std::string("nope")),
                              std::make_pair(std::string("dev"), std::string("secret"))};
    Main->ConnectAtStart();
    QVERIFY(Main->Connection().Active());
    QCOMPARE(Prompter->Texts(), std::vector<std::string>{"Password is not valid. Try again."});
    QCOMPARE(Prompter->LoginsAsked.at(1).UserName, std::string("dev"));
    QCOMPARE(Main->windowTitle(), QString("Orvane Routine Editor @ 127.0.0.1 : USER"));
    QVERIFY(Main->CheckUpdate->isActive());
    QVERIFY(!Terminated);
  }

  void cancelledSignOnEndsTheProgram() {
    Main = std::make_unique<TMainForm>(Setup());
    Main->show();
    Prompter->LoginAnswers = {std::nullopt};
    Main->ConnectAtStart();
    QVERIFY(Terminated);
  }

  void openTwoRoutinesThroughTheDialogWithAMask() {
    StartConnected();
    bool Checked = false;
    WhenDialog<TOpenRoutineForm>([&](TOpenRoutineForm* D) {
      WaitFilled(D);
      QCOMPARE(D->windowTitle(), QString("Open Routine"));
      QCOMPARE(D->cbType->currentText(), QString("INT"));
      QCOMPARE(ListNames(D->lwNames), (QStringList{"ABC1", "ABC2", "XYZ"}));
      D->cbName->setEditText("AB*");
      QTest::mouseClick(D->btnOk, Qt::LeftButton);
      QVERIFY(D->isVisible());  // a mask refills and stays
      QCOMPARE(ListNames(D->lwNames), (QStringList{"ABC1", "ABC2"}));
      QCOMPARE(D->cbName->itemText(0), QString("AB*"));
      D->lwNames->item(0)->setSelected(true);
      D->lwNames->item(1)->setSelected(true);
      QCOMPARE(D->cbName->currentText(), QString("ABC1,ABC2"));
      Checked = true;
      QTest::mouseClick(D->btnOk, Qt::LeftButton);
    });
    Main->miOpen->trigger();
    QVERIFY(Checked);
    const QList<TChildForm*> Children = Main->Children();
    QCOMPARE(Children.size(), 2);
    QStringList Titles;
    for (TChildForm* C : Children) Titles << QString::fromStdString(C->RoutineName);
    Titles.sort();
    QCOMPARE(Titles, (QStringList{"ABC1", "ABC2"}));
    Main->IdleUpdate();
    QCOMPARE(Main->ActiveChild()->windowTitle(), QString::fromStdString(Main->ActiveChild()->RoutineName + ".INT"));
  }

  void editAndSaveWithTheKeyboard() {
    StartConnected();
    TChildForm* Child = Open("ABC1", "INT");
    QVERIFY(Child);
    TRoutineEditor* Editor = Child->SynEdit();
    Editor->setFocus();
    Editor->setCursorPosition(1, 5);
    QTest::keyClicks(Editor, " ; added");
    QVERIFY(Child->Modified());
    Main->IdleUpdate();
    QCOMPARE(Child->windowTitle(), QString("ABC1.INT *"));
    QTest::keyClick(Editor, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!Child->Modified());
    QCOMPARE(*Server->GetRoutine("USER", "ABC1.INT"), (Lines{"ABC1 ; first", " quit ; added"}));
    Main->IdleUpdate();
    QCOMPARE(Child->windowTitle(), QString("ABC1.INT"));
  }

  void everyByteSurvivesOpenEditAndSave() {
    std::string AllBytes;
    for (int B = 1; B < 256; ++B)
      if (B != '\r' && B != '\n') AllBytes += char(B);
    const Lines Text = {"BYTES ; all of them", AllBytes, "\tS X=1   ", " ", "", " quit"};
    Server->PutRoutine("USER", "BYTES.INT", Text);
    StartConnected();
    TChildForm* Child = Open("BYTES", "INT");
    QVERIFY(Child);
    QCOMPARE(Child->Lines(), Text);
    Child->SynEdit()->setCursorPosition(0, 0);
    QTest::keyClicks(Child->SynEdit(), "X");
    Child->SynEdit()->setCursorPosition(0, 0);
    QTest::keyClick(Child->SynEdit(), Qt::Key_Delete);
    QVERIFY(Child->Modified());
    Main->miSave->trigger();
    Lines Expected = Text;
    Expected[4] = " ";  // an empty line goes as one space
    QCOMPARE(*Server->GetRoutine("USER", "BYTES.INT"), Expected);
  }

  void saveAnUntitledTextWithAnInvalidThenAValidName() {
    StartConnected();
    Main->miNew->trigger();
    TChildForm* Child = Main->ActiveChild();
    QVERIFY(Child && Child->RoutineName.empty());
    QTest::keyClicks(Child->SynEdit(), "NEWR ; new");
    int Shown = 0;
    AnswerSaveAs({"1ABC%", "NEWR"}, Shown);
    Main->miSave->trigger();
    QCOMPARE(Shown, 2);
    QCOMPARE(Prompter->Texts(), std::vector<std::string>{"\"1ABC%\"\n\n is not valid routine name."});
    QCOMPARE(Child->RoutineName, std::string("NEWR"));
    QCOMPARE(*Server->GetRoutine("USER", "NEWR.INT"), Lines{"NEWR ; new"});
    QVERIFY(!Child->Modified());
  }

  void saveAsAnExistingNameAsksToOverwrite() {
    StartConnected();
    TChildForm* Child = Open("ABC1", "INT");
    WhenDialog<TSaveRoutineForm>([&](TSaveRoutineForm* D) {
      WaitFilled(D);
      QCOMPARE(D->cbName->currentText(), QString("ABC1"));  // the current name, all selected
      EnterName(D, "XYZ");
    });
    Prompter->Answers = {TMsgResult::Yes};
    Main->miSaveAs->trigger();
    QCOMPARE(Prompter->Texts(), std::vector<std::string>{"Routine \"XYZ.INT\" already exists. Overwrite?"});
    QCOMPARE(*Server->GetRoutine("USER", "XYZ.INT"), (Lines{"ABC1 ; first", " quit"}));
    QCOMPARE(Child->RoutineName, std::string("XYZ"));
  }

  void compileErrorLeadsToTheLine() {
    Server->PutRoutine("USER", "BAD.INT", {"BAD ;", " s x=1", " <SYNTAX>", " quit"});
    StartConnected();
    Open("XYZ", "INT");
    Main->miCompileCurrent->trigger();  // compiles XYZ, the active one
    TChildForm* Bad = Open("BAD", "INT");
    Main->miCompileCurrent->trigger();
    QListWidget* List = Main->Output()->lbCompile;
    QVERIFY(Main->Output()->isVisible());
    const QList<QListWidgetItem*> Hits = List->findItems("BAD.INT(3)", Qt::MatchStartsWith);
    QCOMPARE(Hits.size(), 1);
    // Another window in front, then the double click on the message.
    Open("XYZ", "INT");
    QVERIFY(Main->ActiveChild() != Bad);
    List->setCurrentItem(Hits[0]);
    const QRect Rect = List->visualItemRect(Hits[0]);
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, Rect.center());
    QTest::mouseDClick(List->viewport(), Qt::LeftButton, {}, Rect.center());
    QTRY_COMPARE(Main->ActiveChild(), Bad);
    QCOMPARE(Bad->SynEdit()->CaretLine(), 3);
    QTRY_VERIFY(Bad->SynEdit()->hasFocus());
  }

  void closeWithUnsavedChangesAsks() {
    StartConnected();
    const struct {
      TMsgResult Answer;
      bool Closed;
      const char* Stored;
    } Cases[] = {{TMsgResult::Cancel, false, "ABC1 ; first"},
                 {TMsgResult::No, true, "ABC1 ; first"},
                 {TMsgResult::Yes, true, "ABC1 ; changed"}};
    for (const auto& C : Cases) {
      Server->PutRoutine("USER", "ABC1.INT", {"ABC1 ; first", " quit"});
      TChildForm* Child = Open("ABC1", "INT");
      QPointer<TChildForm> Guard(Child);
      Child->SynEdit()->setSelection(0, 7, 0, 12);
      Child->SynEdit()->replaceSelectedText("changed");
      Prompter->Asked.clear();
      Prompter->Answers = {C.Answer};
      Child->close();  // the close box
      QTRY_COMPARE(Prompter->Texts(), std::vector<std::string>{"Routine text has been changed. Save routine?"});
      QTRY_COMPARE(Guard.isNull(), C.Closed);
      QCOMPARE(Server->GetRoutine("USER", "ABC1.INT")->front(), std::string(C.Stored));
      if (Guard) Guard->SetModified(false), Guard->CloseNow();
      QTRY_VERIFY(Guard.isNull());
    }
    // Closed routines come back through the recent list.
    QCOMPARE(Main->Recent().Entries().front(), std::string("ABC1.INT"));
  }

  void updateCheckOffersToReloadAChangeFromAnotherSession() {
    StartConnected();
    TChildForm* Child = Open("ABC2", "INT");
    Server->PutRoutine("USER", "ABC2.INT", {"ABC2 ; changed elsewhere", " quit"});
    Prompter->Answers = {TMsgResult::Yes};
    Main->CheckUpdate->setInterval(20);
    Main->CheckUpdate->start();
    QTRY_COMPARE(Child->Lines(), (Lines{"ABC2 ; changed elsewhere", " quit"}));
    QCOMPARE(Prompter->Texts(), std::vector<std::string>{"Routine ABC2.INT has been changed.\nReload from database?"});
    QVERIFY(!Child->Modified());
    // Not asked again: the check keeps running and keeps quiet.
    QSignalSpy Checks(Main->CheckUpdate, &QTimer::timeout);
    QTRY_VERIFY(Checks.count() >= 3);
    QCOMPARE(Prompter->Asked.size(), size_t(1));
    QVERIFY(Main->CheckUpdate->isActive());       // the pause gave it back
  }

  void lostServerKeepsTheTextAndReconnectBringsItBack() {
    StartConnected();
    TChildForm* Child = Open("ABC1", "INT");
    Child->SynEdit()->append("\n ; typed");
    Server->Server().DropSessions();
    QTRY_COMPARE(Server->Server().OpenSessions(), 0);
    Main->miSave->trigger();
    QVERIFY(!Prompter->Exceptions.empty());
    QVERIFY(Child->Modified());
    QCOMPARE(Child->Lines().back(), std::string(" ; typed"));
    Prompter->Answers = {TMsgResult::Yes};  // reload the modified text: yes
    Main->sbReload->trigger();  // still usable: another command reports and returns
    QVERIFY(Prompter->Exceptions.size() >= 2);
    QCOMPARE(Prompter->Exceptions.back(),
             std::string("Connect does not exist.\r\nUse Reconnect in the File menu to connect again."));
    QCOMPARE(Child->Lines().back(), std::string(" ; typed"));
    QVERIFY(Child->Modified());
    // Reconnect keeps the text the lost server never got, and it can be saved then.
    bool Refused = false;
    try {
      Open("ABC2", "INT");
    } catch (const std::exception&) {
      Refused = true;  // nothing opens while the server is down
    }
    QVERIFY(Refused);
    QCOMPARE(Main->Children().size(), 1);
    Prompter->LoginAnswers = {std::make_pair(std::string("dev"), std::string("secret"))};
    Main->miReconnect->trigger();
    QVERIFY(Main->Connection().Active());
    QCOMPARE(Main->Children().size(), 1);
    QVERIFY(Child->Modified());
    Main->miSave->trigger();
    QVERIFY(!Child->Modified());
    QCOMPARE(Server->GetRoutine("USER", "ABC1.INT")->back(), std::string(" ; typed"));
  }

  void reloadOfAModifiedDocumentAsksFirst() {
    StartConnected();
    TChildForm* Child = Open("ABC1", "INT");
    Child->SynEdit()->append("\n ; typed");
    QVERIFY(Child->Modified());
    Prompter->Answers = {TMsgResult::No};
    Main->sbReload->trigger();
    QCOMPARE(Prompter->Texts(), std::vector<std::string>{"Routine ABC1.INT has been changed.\nReload from database?"});
    QCOMPARE(Prompter->Asked[0].CheckText, std::string("Don't ask again"));
    QVERIFY(Prompter->Asked[0].Buttons == connection::TMsgButtons::YesNo);
    QCOMPARE(Child->Lines().back(), std::string(" ; typed"));
    QVERIFY(Child->Modified());
    // Yes with the box ticked: reloaded, and remembered with the settings.
    Prompter->Answers = {TMsgResult::Yes};
    Prompter->CheckAnswers = {true};
    Main->sbReload->trigger();
    QCOMPARE(Child->Lines(), (Lines{"ABC1 ; first", " quit"}));
    QVERIFY(!Child->Modified());
    QVERIFY(TSettingsStore::ReadFlag("DontAskReload", false));
    Child->SynEdit()->append("\n ; again");
    Main->sbReload->trigger();
    QCOMPARE(Prompter->Asked.size(), std::size_t(2));  // no third question
    QCOMPARE(Child->Lines(), (Lines{"ABC1 ; first", " quit"}));
    // The Options dialog's check shows it, and a new window reads it back.
    Finish();
    Main = std::make_unique<TMainForm>(Setup());
    QVERIFY(!Main->Commands().AskBeforeReload);
    TSettingsStore::WriteFlag("DontAskReload", false);
  }

  void helpOpensTheManualBuiltBesideTheProgram() {
    Main = std::make_unique<TMainForm>(Setup());
    QString Opened;
    Main->OpenDocument = [&](const QString& Path) {
      Opened = Path;
      return true;
    };
    // This test runs from build/bin: the build renders the manual into build/doc.
    Main->miOrvaneHelp->trigger();
    QVERIFY2(Prompter->Asked.empty(), Prompter->Asked.empty() ? "" : Prompter->Asked[0].Text.c_str());
    QCOMPARE(QFileInfo(Opened).canonicalFilePath(),
             QFileInfo(QCoreApplication::applicationDirPath() + "/../doc/orvanetools.pdf").canonicalFilePath());
    // From somewhere without it: the places looked at are named.
    QTemporaryDir Elsewhere;
    Main->HelpDirectory = Elsewhere.path();
    Opened.clear();
    Main->miOrvaneHelp->trigger();
    QVERIFY(Opened.isEmpty());
    QCOMPARE(Prompter->Asked.size(), std::size_t(1));
    QVERIFY(Prompter->Asked[0].Text.rfind("The help file orvanetools.pdf was not found. Looked in:", 0) == 0);
    QVERIFY(Prompter->Asked[0].Text.find(QDir::cleanPath(Elsewhere.path() + "/../doc/orvanetools.pdf").toStdString()) !=
            std::string::npos);
  }

  void labelBoxFollowsTheActiveRoutine() {
    StartConnected();
    QVERIFY(Main->Connection().OnWaiting);  // the wait indicator is in place
    TChildForm* First = Open("ABC1", "INT");
    Main->cbLabel->setEditText("ABC1+1");
    TChildForm* Second = Open("ABC2", "INT");
    QCOMPARE(Main->ActiveChild(), Second);
    QCOMPARE(Main->cbLabel->currentText(), QString());
    Main->cbLabel->setEditText("ABC2");
    Main->MdiArea()->setActiveSubWindow(First);
    QCOMPARE(Main->cbLabel->currentText(), QString("ABC1+1"));
    Main->MdiArea()->setActiveSubWindow(Second);
    QCOMPARE(Main->cbLabel->currentText(), QString("ABC2"));
  }

  void labelBoxAndRightClickGoToLabel() {
    Server->PutRoutine("USER", "NAV.MAC", {"NAV ; top", " d EN^XYZ", " q", "START ; x", " w 1", " w 2", " q"});
    Server->PutRoutine("USER", "XYZ.INT", {"XYZ ;", " q", "EN ; entry", " q"});
    StartConnected();
    TChildForm* Nav = Open("NAV", "MAC");
    Main->GoToLabel("START+2");
    QCOMPARE(Nav->SynEdit()->CaretLine(), 6);
    Main->GoToLabel("start");
    QCOMPARE(Nav->SynEdit()->CaretLine(), 6);  // labels are case-sensitive
    Main->cbLabel->setEditText("+1");
    QTest::keyClick(Main->cbLabel->lineEdit(), Qt::Key_Return);
    QCOMPARE(Nav->SynEdit()->CaretLine(), 1);
    // A right click on "EN^XYZ" offers it and opens XYZ (no MAC: the INT) at EN.
    TRoutineEditor* Editor = Nav->SynEdit();
    const long Pos = Editor->SendScintilla(QsciScintillaBase::SCI_FINDCOLUMN, 1UL, 5L);
    const int X = int(Editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, Pos));
    const int Y = int(Editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, Pos));
    QTest::mousePress(Editor->viewport(), Qt::RightButton, {}, QPoint(X + 2, Y + 4));
    QCOMPARE(Editor->LabelTarget(), std::string("EN^XYZ"));
    QVERIFY(Nav->GoToLabelItem()->isVisible());
    QCOMPARE(Nav->GoToLabelItem()->text(), QString("Go to 'EN^XYZ' as Label"));
    Nav->GoToLabelItem()->trigger();
    TChildForm* Xyz = Main->ActiveChild();
    QCOMPARE(Xyz->RoutineName, std::string("XYZ"));
    QCOMPARE(Xyz->RoutineType, std::string("INT"));
    QCOMPARE(Xyz->SynEdit()->CaretLine(), 3);
    // Blank space hides the item.
    QTest::mousePress(Editor->viewport(), Qt::RightButton, {}, QPoint(Editor->viewport()->width() - 5, Y + 4));
    QVERIFY(!Nav->GoToLabelItem()->isVisible());
  }

  void labelBoxListsTheLabelsWhenItDropsDown() {
    Server->PutRoutine("USER", "LBL.INT", {"ZED ;", " q", "ALPHA q", "%Z(X) q", "ZED ; again", "\tq"});
    StartConnected();
    Open("LBL", "INT");
    Main->cbLabel->showPopup();
    QStringList Items;
    for (int I = 0; I < Main->cbLabel->count(); ++I) Items << Main->cbLabel->itemText(I);
    QCOMPARE(Items, (QStringList{"%Z", "ALPHA", "ZED", "ZED"}));
    Main->cbLabel->hidePopup();
    Main->cbLabel->setCurrentIndex(1);
    emit Main->cbLabel->activated(1);
    QCOMPARE(Main->ActiveChild()->SynEdit()->CaretLine(), 3);
  }

  void goToLabelDoesNothingInAnInclude() {
    Server->PutRoutine("USER", "INC1.INC", {"#define X EN^XYZ"});
    StartConnected();
    TChildForm* Inc = Open("INC1", "INC");
    Inc->SynEdit()->setCursorPosition(0, 11);
    const long Pos = Inc->SynEdit()->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const int X = int(Inc->SynEdit()->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, Pos));
    const int Y = int(Inc->SynEdit()->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, Pos));
    QTest::mousePress(Inc->SynEdit()->viewport(), Qt::RightButton, {}, QPoint(X + 2, Y + 4));
    QCOMPARE(Inc->SynEdit()->LabelTarget(), std::string("EN^XYZ"));
    Server->ClearRequests();
    Inc->GoToLabelItem()->trigger();
    QCOMPARE(Main->ActiveChild(), Inc);
    QVERIFY(Server->Requests().empty());
  }

  void searchInASelectionThatIsNotThere() {
    Server->PutRoutine("USER", "SEL.INT", {"SEL ; abc", " w abc"});
    StartConnected();
    TChildForm* Child = Open("SEL", "INT");
    Main->Search().InSelectionOnly = true;
    Main->Search().LastSearchText = "abc";
    Prompter->Answers = {TMsgResult::No};
    Main->FindCommands().SearchAgain();
    QCOMPARE(Prompter->Texts(), std::vector<std::string>{"There is no selection available, search whole text?"});
    QCOMPARE(Prompter->Asked[0].Icon, TMsgIcon::Warning);
    QVERIFY(Main->Search().InSelectionOnly);
    QVERIFY(!Child->SynEdit()->hasSelectedText());
    Prompter->Answers = {TMsgResult::Yes};
    Main->FindCommands().SearchAgain();
    QVERIFY(!Main->Search().InSelectionOnly);  // cleared for later searches
    QCOMPARE(Child->SynEdit()->selectedText(), QString("abc"));
  }

  void printsTheRoutineWithItsName() {
    StartConnected();
    TChildForm* Child = Open("ABC1", "INT");
    QTemporaryDir Out;
    TRoutinePrinter Printer;
    Printer.SetTitle("ABC1");
    Printer.setOutputFormat(QPrinter::PdfFormat);
    Printer.setOutputFileName(Out.filePath("abc1.pdf"));
    QVERIFY(Printer.printRange(Child->SynEdit()));
    QVERIFY(QFileInfo(Out.filePath("abc1.pdf")).size() > 500);
  }

  void findAndReplaceWithConfirmation() {
    Server->PutRoutine("USER", "REP.INT", {"REP ;", " s a=1,b=a", " s a=a+1", " q"});
    StartConnected();
    TChildForm* Child = Open("REP", "INT");
    int Asked = 0;
    std::function<void(TConfirmReplaceDialog*)> Confirm = [&](TConfirmReplaceDialog* D) {
      ++Asked;
      QCOMPARE(D->windowTitle(), QString("Confirm replace"));
      QCOMPARE(D->lblQuestion->text(), QString("Replace this occurence of \"a=\"?"));
      if (Asked == 1) {
        WhenDialog<TConfirmReplaceDialog>(Confirm);
        D->done(TConfirmReplaceDialog::No);
      } else {
        D->done(TConfirmReplaceDialog::YesToAll);
      }
    };
    WhenDialog<TSearchTextDialog>([&](TSearchTextDialog* D) {
      QCOMPARE(D->windowTitle(), QString("Replace text"));
      D->cbSearchText->setEditText("a=");
      D->cbReplaceText->setEditText("z=");
      D->cbCaseSensitive->setChecked(true);
      WhenDialog<TConfirmReplaceDialog>(Confirm);
      QTest::mouseClick(D->btnOk, Qt::LeftButton);
    });
    Main->miReplace->trigger();
    QCOMPARE(Asked, 2);
    QCOMPARE(Child->Lines(), (Lines{"REP ;", " s a=1,b=a", " s z=a+1", " q"}));
    // Nothing more to find: "not found" and the selection collapses.
    Main->miSearchAgain->trigger();
    QVERIFY(!Prompter->Asked.empty());
    QCOMPARE(Prompter->Asked.back().Text, std::string("Search text \"a=\" not found."));
    QCOMPARE(Prompter->Asked.back().Icon, TMsgIcon::Information);
  }

  void blankSearchIsRefused() {
    StartConnected();
    Open("ABC1", "INT");
    WhenDialog<TSearchTextDialog>([&](TSearchTextDialog* D) {
      QCOMPARE(D->windowTitle(), QString("Search Text"));
      D->cbSearchText->setEditText("   ");
      QTest::mouseClick(D->btnOk, Qt::LeftButton);
    });
    Main->miSearch->trigger();
    QCOMPARE(Prompter->Texts(), std::vector<std::string>{"The search string cannot be blank."});
  }

  void caseKeysChangeTheSelection() {
    StartConnected();
    TChildForm* Child = Open("ABC1", "INT");
    TRoutineEditor* Editor = Child->SynEdit();
    Editor->setFocus();
    Editor->setSelection(0, 7, 0, 12);
    QTest::keyClick(Editor, Qt::Key_U, Qt::ControlModifier);
    QCOMPARE(Child->Lines().front(), std::string("ABC1 ; FIRST"));
    Editor->setSelection(0, 0, 0, 4);
    QTest::keyClick(Editor, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(Child->Lines().front(), std::string("abc1 ; FIRST"));
  }

  void viewTogglesAndStatusPanels() {
    StartConnected();
    TChildForm* Child = Open("ABC1", "INT");
    Child->SynEdit()->setCursorPosition(1, 3);
    Main->IdleUpdate();
    QCOMPARE(Main->StatusPanel(0)->text(), QString("2 : 4"));
    QCOMPARE(Main->StatusPanel(1)->text(), QString("Insert"));
    Child->SynEdit()->setOverwriteMode(true);
    Main->IdleUpdate();
    QCOMPARE(Main->StatusPanel(1)->text(), QString("Overwrite"));
    Child->SetReadOnly(true);
    Main->IdleUpdate();
    QCOMPARE(Main->StatusPanel(1)->text(), QString("Read only"));
    Main->miStatusBar->trigger();
    QCOMPARE(Main->statusBar()->height(), 1);
    Main->miStatusBar->trigger();
    QCOMPARE(Main->statusBar()->height(), 19);
    Main->sbTools->trigger();
    QVERIFY(!Main->Output()->isVisible());
    QVERIFY(!Main->miOutputWindow->isChecked());
    Main->miOutputWindow->trigger();
    QVERIFY(Main->Output()->isVisible());
    QVERIFY(Main->sbTools->isChecked());
    // What start-up hides.
    QVERIFY(!Main->mnDebug->menuAction()->isVisible());
    QVERIFY(!Main->miImportBytecode->isVisible());
    QVERIFY(!Main->miLanguageGuide->isVisible());
    QVERIFY(Main->miOrvaneHelp->isVisible());
    // Hints: short part as tooltip, long part for the status panel.
    QCOMPARE(Main->miSave->toolTip(), QString("Save Routine"));
    QCOMPARE(Main->miSave->statusTip(), QString("Save current routine to database"));
    QStatusTipEvent Tip(Main->miSave->statusTip());
    QApplication::sendEvent(Main.get(), &Tip);
    QCOMPARE(Main->StatusPanel(2)->text(), QString("Save current routine to database"));
  }

  void captionsNameTheNamespaceAndTheChange() {
    Server->PutRoutine("SAMPLES", "ABC1.MAC", {"ABC1 ; samples"});
    StartConnected();
    auto* Other = static_cast<TChildForm*>(Main->Store().OpenRoutine(*Main, "ABC1", "MAC", "samples"));
    QVERIFY(Other->ReadOnly());
    Main->IdleUpdate();
    QCOMPARE(Other->windowTitle(), QString("|\"SAMPLES\"|ABC1.MAC"));
    Other->SetModified(true);
    Main->IdleUpdate();
    QCOMPARE(Other->windowTitle(), QString("|\"SAMPLES\"|ABC1.MAC *"));
    QCOMPARE(Other->WindowItem()->text(), Other->windowTitle());
    Main->miNew->trigger();
    Main->ActiveChild()->SetModified(true);
    Main->IdleUpdate();
    QCOMPARE(Main->ActiveChild()->windowTitle(), QString(" *"));
  }

  void undoInTheLabelBoxDoesNothingAndCopyCopiesItsSelection() {
    StartConnected();
    TChildForm* Child = Open("ABC1", "INT");
    QTest::keyClicks(Child->SynEdit(), "Q");
    Main->cbLabel->setEditText("START+1");
    Main->cbLabel->lineEdit()->setFocus();
    Main->cbLabel->lineEdit()->selectAll();
    QTRY_VERIFY(Main->cbLabel->lineEdit()->hasFocus());
    Main->miUndo->trigger();
    QCOMPARE(Child->Lines().front().front(), 'Q');  // the editor's change is still there
    Main->miCopy->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QString("START+1"));
  }

  void optionsRecolourOpenDocumentsAndSurvive() {
    StartConnected();
    TChildForm* Child = Open("ABC1", "MAC");
    if (!Child) {
      Server->PutRoutine("USER", "ABC1.MAC", {"ABC1 ; mac"});
      Child = Open("ABC1", "MAC");
    }
    WhenDialog<TOptionsForm>([&](TOptionsForm* D) {
      QCOMPARE(D->PageControl->currentIndex(), 0);
      const QList<QListWidgetItem*> Comment = D->cbxAttrSelect->findItems("Comment", Qt::MatchExactly);
      QCOMPARE(Comment.size(), 1);
      D->cbxAttrSelect->setCurrentItem(Comment[0]);
      D->cbxAttrForeground->SetColor(highlight::clRed);
      emit D->cbxAttrForeground->ColorChanged(highlight::clRed);
      D->edtGutterWidth->setText("abc");
      QTest::mouseClick(D->btnOk, Qt::LeftButton);
    });
    Main->miOptions->trigger();
    QCOMPARE(Main->Options().GutterWidth, 0);
    for (highlight::TSynCustomHighlighter* H : Child->Highlighters())
      if (auto* A = H->FindAttribute("Comment")) QCOMPARE(A->Foreground(), highlight::clRed);
    QCOMPARE(TSettingsStore::ReadInteger("Comment-Foreground", 0), int(highlight::clRed));
    QCOMPARE(TSettingsStore::ReadInteger("GutterWidth", -1), 0);
    // Cancel changes nothing.
    WhenDialog<TOptionsForm>([&](TOptionsForm* D) {
      D->cbxAttrForeground->SetColor(highlight::clBlue);
      emit D->cbxAttrForeground->ColorChanged(highlight::clBlue);
      QTest::mouseClick(D->btnCancel, Qt::LeftButton);
    });
    Main->miOptions->trigger();
    QCOMPARE(Main->DefaultSynHighlighter().FindAttribute("Comment")->Foreground(), highlight::clRed);
    TSettingsStore::WriteInteger("GutterWidth", 16);
    TSettingsStore::WriteInteger("Comment-Foreground", int(highlight::clGray));
  }

  void welcomeDialogStartsANewText() {
    TSettingsStore::WriteFlag("DontShowWelcome", false);
    WhenDialog<TWelcomeForm>([&](TWelcomeForm* D) {
      QCOMPARE(D->lbRoutines->item(0)->text(), QString("More routines..."));
      D->cbNoShow->setChecked(true);
      QTest::mouseClick(D->btnOk, Qt::LeftButton);
    });
    StartConnected(false);
    QTRY_COMPARE(Main->Children().size(), 1);
    QVERIFY(Main->Children().front()->RoutineName.empty());
    QVERIFY(TSettingsStore::ReadFlag("DontShowWelcome", false));
    TSettingsStore::WriteFlag("DontShowWelcome", false);
  }

  void windowListActivatesAndCloses() {
    StartConnected();
    TChildForm* A = Open("ABC1", "INT");
    TChildForm* B = Open("ABC2", "INT");
    QPointer<TChildForm> GuardA(A);
    WhenDialog<TWindowsForm>([&](TWindowsForm* D) {
      QCOMPARE(D->lbWindows->count(), 2);
      QCOMPARE(D->lbWindows->currentItem()->text(), B->windowTitle());
      D->lbWindows->setCurrentRow(D->lbWindows->row(D->lbWindows->findItems(A->windowTitle(), Qt::MatchExactly)[0]));
      QTest::mouseClick(D->btnCloseWindow, Qt::LeftButton);
    });
    Main->IdleUpdate();
    Main->miWindowList->trigger();
    QTRY_VERIFY(GuardA.isNull());
    QCOMPARE(Main->Children().size(), 1);
  }

  void exitWithARefusedSaveKeepsTheProgram() {
    StartConnected();
    TChildForm* Child = Open("ABC1", "INT");
    Child->SynEdit()->append("\n ; mine");
    Server->RefuseSave = [](const std::string&, const Lines&) { return std::string("ERROR: no"); };
    Prompter->Answers = {TMsgResult::Yes};
    QVERIFY(!Main->close());
    QVERIFY(Main->isVisible());
    QVERIFY(Child->Modified());
    QCOMPARE(Child->Lines().back(), std::string(" ; mine"));
  }
};

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
