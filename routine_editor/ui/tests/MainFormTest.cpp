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

// Drives the main window end to end on the fixture's fake server and scripted prompter.
class MainFormTest : public QObject, public TFakeServerFixture {
  Q_OBJECT

 private slots:
  void initTestCase() { InitCase(); }

  // Each test starts with three INT routines in USER, on top of whatever the fixture sets up.
  void init() {
    Init();
    PutRoutine("ABC1", "INT", {"ABC1 ; first", " quit"});
    PutRoutine("ABC2", "INT", {"ABC2 ; second", " quit"});
    PutRoutine("XYZ", "INT", {"XYZ ; other", " quit"});
  }

  void cleanup() { Cleanup(); }

  void signOnWithAWrongPasswordThenTheRightOne() { CheckSignOnWrongThenRight(); }

  void cancelledSignOnEndsTheProgram() {
    Main = std::make_unique<TMainForm>(Setup());
    Main->show();
    // An empty login answer cancels the sign-on, and the program must then end, as Terminated
    // shows.
    Prompter->LoginAnswers = {std::nullopt};
    Main->ConnectAtStart();
    QVERIFY(Terminated);
  }

  void openTwoRoutinesThroughTheDialogWithAMask() { CheckOpenTwoWithAMask("AB*", {"ABC1", "ABC2"}, {"ABC1", "ABC2", "XYZ"}); }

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
    // The " *" mark in the title is added by IdleUpdate, not by the edit itself.
    QCOMPARE(Child->windowTitle(), QString("ABC1.INT *"));
    QTest::keyClick(Editor, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!Child->Modified());
    QCOMPARE(*Server->GetRoutine("USER", "ABC1.INT"), (Lines{"ABC1 ; first", " quit ; added"}));
    Main->IdleUpdate();
    QCOMPARE(Child->windowTitle(), QString("ABC1.INT"));
  }

  void everyByteSurvivesOpenEditAndSave() {
    std::string AllBytes;
    // Every byte from 1 to 255 except CR and LF goes in one line, since those two bytes would
    // split it.
    for (int B = 1; B < 256; ++B)
      if (B != '\r' && B != '\n') AllBytes += char(B);
    const Lines Text = {"BYTES ; all of them", AllBytes, "\tS X=1   ", " ", "", " quit"};
    Server->PutRoutine("USER", "BYTES.INT", Text);
    StartConnected();
    TChildForm* Child = Open("BYTES", "INT");
    QVERIFY(Child);
    QCOMPARE(Child->Lines(), Text);
    Child->SynEdit()->setCursorPosition(0, 0);
    // Typing X and then deleting it marks the document modified while leaving the text as it was,
    // so Save sends the text exactly as it was loaded.
    QTest::keyClicks(Child->SynEdit(), "X");
    Child->SynEdit()->setCursorPosition(0, 0);
    QTest::keyClick(Child->SynEdit(), Qt::Key_Delete);
    QVERIFY(Child->Modified());
    Main->miSave->trigger();
    Lines Expected = Text;
    Expected[4] = " ";  // an empty line goes as one space
    QCOMPARE(*Server->GetRoutine("USER", "BYTES.INT"), Expected);
  }

  void saveAnUntitledTextWithAnInvalidThenAValidName() { CheckSaveUntitledWithAnInvalidThenAValidName("1ABC%", "NEWR"); }

  void saveAsAnExistingNameAsksToOverwrite() { CheckSaveAsAnExistingNameAsksToOverwrite("ABC1", "XYZ"); }

  void compileErrorLeadsToTheLine() {
    PutRoutine("BAD", "INT", {"BAD ;", " s x=1", " <SYNTAX>", " quit"});
    CheckCompileErrorLeadsToTheLine("BAD", "XYZ");
  }

  void closeWithUnsavedChangesAsks() { CheckCloseWithUnsavedChangesAsks("ABC1"); }

  void updateCheckOffersToReloadAChangeFromAnotherSession() {
    CheckUpdateOffersToReloadAChangeFromAnotherSession("ABC2");
  }

  void lostServerKeepsTheTextAndReconnectBringsItBack() {
    StartConnected();
    TChildForm* Child = Open("ABC1", "INT");
    Child->SynEdit()->append("\n ; typed");
    // Dropping the server's sessions makes every later request fail. Save and Reload must each
    // report the failure and keep the typed text and the modified flag.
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
    // Opening another routine throws while the server is down, and no child window is added.
    try {
      Open("ABC2", "INT");
    } catch (const std::exception&) {
      Refused = true;  // nothing opens while the server is down
    }
    QVERIFY(Refused);
    QCOMPARE(Main->Children().size(), 1);
    Prompter->LoginAnswers = {std::make_pair(std::string("dev"), std::string("secret"))};
    // Reconnect signs on again with the new login answer and keeps the unsaved child, so the next
    // Save reaches the server.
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
    // Ticking "Don't ask again" together with Yes stores DontAskReload. The later reload then goes
    // ahead without a question, dropping the "; again" line.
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
    // A new main form reads the stored flag into AskBeforeReload, and the flag is reset after that
    // for later tests.
    QVERIFY(!Main->Commands().AskBeforeReload);
    TSettingsStore::WriteFlag("DontAskReload", false);
  }

  void helpOpensTheManualBuiltBesideTheProgram() {
    Main = std::make_unique<TMainForm>(Setup());
    QString Opened;
    // OpenDocument is replaced, so the path is recorded and no viewer is started.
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
    // With HelpDirectory set to an empty temporary directory, the file is not found: nothing is
    // opened, and one message lists the paths that were tried.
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
    // Each child keeps its own label box text, and that text is restored when its window is
    // activated again.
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
    // "+1" with no label names the routine's first line.
    Main->cbLabel->setEditText("+1");
    QTest::keyClick(Main->cbLabel->lineEdit(), Qt::Key_Return);
    QCOMPARE(Nav->SynEdit()->CaretLine(), 1);
    // A right click on "EN^XYZ" offers it and opens XYZ (no MAC: the INT) at EN.
    TRoutineEditor* Editor = Nav->SynEdit();
    // Finds the position of column 5 on line index 1 (" d EN^XYZ"), which falls inside "EN^XYZ".
    // The +2 and +4 put the click inside that character cell.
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
    // The requests are cleared first, so the empty list afterwards shows that the command made no
    // server request from an include.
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
    // With no selection the search asks first. No leaves the option set and finds nothing; Yes
    // clears the option and searches the whole text.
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
    // Printing goes to a PDF file, and the only check on it is that its size is over 500 bytes.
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
    // The panel counts from 1, so the caret at line index 1, column 3 shows as "2 : 4".
    QCOMPARE(Main->StatusPanel(0)->text(), QString("2 : 4"));
    QCOMPARE(Main->StatusPanel(1)->text(), QString("Insert"));
    Child->SynEdit()->setOverwriteMode(true);
    Main->IdleUpdate();
    QCOMPARE(Main->StatusPanel(1)->text(), QString("Overwrite"));
    Child->SetReadOnly(true);
    Main->IdleUpdate();
    QCOMPARE(Main->StatusPanel(1)->text(), QString("Read only"));
    Main->miStatusBar->trigger();
    // Hiding the status bar leaves it 1 pixel high, and showing it again gives 19.
    QCOMPARE(Main->statusBar()->height(), 1);
    Main->miStatusBar->trigger();
    QCOMPARE(Main->statusBar()->height(), 19);
    // sbTools and miOutputWindow both switch the output pane, and each one follows the other's
    // checked state.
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
    // Opening in a namespace other than the connection's gives a read-only window. Its title shows
    // the namespace upper-cased between the bars, and the window list entry uses the same title.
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
    // An untitled text has an empty name, so its title is just the change mark.
    QCOMPARE(Main->ActiveChild()->windowTitle(), QString(" *"));
  }

  void undoInTheLabelBoxDoesNothingAndCopyCopiesItsSelection() {
    StartConnected();
    TChildForm* Child = Open("ABC1", "INT");
    QTest::keyClicks(Child->SynEdit(), "Q");
    Main->cbLabel->setEditText("START+1");
    Main->cbLabel->lineEdit()->setFocus();
    Main->cbLabel->lineEdit()->selectAll();
    // QTRY waits for the label box to take focus. Undo and Copy then act on the focused box and
    // leave the editor alone.
    QTRY_VERIFY(Main->cbLabel->lineEdit()->hasFocus());
    Main->miUndo->trigger();
    QCOMPARE(Child->Lines().front().front(), 'Q');  // the editor's change is still there
    Main->miCopy->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QString("START+1"));
  }

  void optionsRecolourOpenDocumentsAndSurvive() {
    StartConnected();
    TChildForm* Child = Open("ABC1", "MAC");
    // If the first Open gives no window, ABC1.MAC is put on the server and opened again.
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
      // Invalid gutter width text is saved as 0, and the red Comment colour is applied to every
      // highlighter of the open child and stored.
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
    // The stored values are written back for the tests that follow.
    TSettingsStore::WriteInteger("GutterWidth", 16);
    TSettingsStore::WriteInteger("Comment-Foreground", int(highlight::clGray));
  }

  void welcomeDialogStartsANewText() {
    TSettingsStore::WriteFlag("DontShowWelcome", false);
    WhenDialog<TWelcomeForm>([&](TWelcomeForm* D) {
      // The routine list starts with a "More routines..." entry. OK is pressed with the "don't
      // show" box ticked, which must open one untitled child and store the flag.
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
    // QPointer becomes null when the closed window is deleted, which QTRY waits for.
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
    // The server turns down every save with an error text. Yes to saving on close then fails, so
    // close() returns false and the window, text and modified flag stay.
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
