// The main window driven as a user would, against the real server in the test process.
#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "connection/ScriptedPrompter.h"
#include "global_editor/Geutils.h"
#include "global_editor/tests/TEngineGEServer.h"
#include "global_editor/ui/TDataOptionsForm.h"
#include "global_editor/ui/TDropDownComboBox.h"
#include "global_editor/ui/TForm1.h"
#include "global_editor/ui/tests/TForm1Driver.h"
#include "global_editor/ui/TGESettings.h"
#include "global_editor/ui/TQtGETree.h"
#include "mvalues/TMList.h"

using namespace orvane::global_editor;
using orvane::connection::TScriptedPrompter;

// Drives the window against an in-process engine server that is built new for every test with
// global ^A. Settings are cleared in init, then read back through RestoreSettings, so each test
// starts from the window's defaults.
class TForm1Test : public QObject, public tests::TForm1Driver {
  Q_OBJECT

 private:
  QTemporaryDir FSettingsDir;
  std::unique_ptr<testing::TEngineGEServer> Server;
  std::unique_ptr<TScriptedPrompter> Prompter;

 private slots:
  void initTestCase() {
    QVERIFY(FSettingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FSettingsDir.path());
    // Both formats are redirected, so user settings land in the temporary folder whichever format
    // is used.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FSettingsDir.path());
  }

  void init() {
    // Clears earlier tests' font, placement and options, which would otherwise carry over through
    // the shared folder.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Zelvar Group", "Orvane").clear();
    // A server that does not start fails the test, with its reason.
    try {
      Server = std::make_unique<testing::TEngineGEServer>();
    } catch (const std::exception& Error) {
      // QFAIL ends the test with the server's own reason.
      QFAIL(Error.what());
    }
    Server->Set("A", {"1"}, "one");
    Server->Set("A", {"1", "x"}, "deep");
    Server->Set("A", {"2"}, "two");
    Server->Set("A", {"3"}, orvane::mvalues::TMList().lb({"a", 2}));
    Prompter = std::make_unique<TScriptedPrompter>();
    Form = std::make_unique<ui::TForm1>(*Server, *Prompter);
    // Run before show, so that size and fonts are in place when the window first appears.
    Form->RestoreSettings();
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
  }

  void cleanup() {
    // Form goes first because it refers to Server and Prompter.
    Form.reset();
    Prompter.reset();
    Server.reset();
  }

  void startsWithTheWindowsOwnSettings() {
    QCOMPARE(Form->windowTitle(), QString("Orvane Global Editor"));
    // The defaults when no setting is stored: fetch count 40, caption limit 200, size 644 by 533.
    QCOMPARE(Form->Tree().Options.Times, 40);
    QCOMPARE(Form->Tree().Options.MaxLen, 200);
    QCOMPARE(Form->size(), QSize(644, 533));
    QCOMPARE(Form->PageControl1->currentWidget(), Form->memoString);
    QCOMPARE(Form->PageControl1->tabText(0), QString("As String"));
    QCOMPARE(Form->PageControl1->tabText(1), QString("As List"));
    QCOMPARE(Form->miReload->shortcut(), QKeySequence("Ctrl+R"));
    QCOMPARE(Form->miFetchNext->shortcut(), QKeySequence("Ctrl+N"));
    QCOMPARE(Form->miWriteData->shortcut(), QKeySequence("Ctrl+W"));
    QCOMPARE(Form->miKillData->shortcut(), QKeySequence("Ctrl+K"));
    QCOMPARE(Form->sbNext->toolTip(), QString("Fetch next"));
    QVERIFY(Form->miOrvaneToolsHelp->isVisible());
  }

  void fillsTheNamespaceListOnceShown() {
    // Filled after the window is shown, so QTRY waits for it. USER is selected although %SYS is
    // first in the list.
    QTRY_COMPARE(Form->cbDatabases->count(), 3);
    QCOMPARE(Form->cbDatabases->currentText(), QString("USER"));
    QCOMPARE(Form->cbDatabases->itemText(0), QString("%SYS"));
  }

  void navigatesAndExpands() {
    Enter("^A");
    QCOMPARE(Form->TreeView->topLevelItemCount(), 1);
    QCOMPARE(Text(Top()), QString("^A"));
    QVERIFY(Top()->isExpanded());
    QCOMPARE(Children(Top()), QStringList({"^A(\"1\")=one", "^A(\"2\")=two", "^A(\"3\")=$LB(\"a\",2)"}));
    QTreeWidgetItem* One = Top()->child(0);
    // The indicator is shown with no children loaded yet, because children are read only on
    // expansion.
    QCOMPARE(One->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    QCOMPARE(One->childCount(), 0);
    Form->TreeView->expandItem(One);
    QCOMPARE(Children(One), QStringList({"^A(\"1\",\"x\")=deep"}));
    // The prompter's wait counters show that the wait never nested past one level and none is left
    // open.
    QCOMPARE(Prompter->MaxWaitDepth, 1);
    QCOMPARE(Prompter->WaitDepth, 0);
  }

  void selectingANodeShowsItsValueOnBothPages() {
    Enter("^A");
    Click(Top()->child(2));
    QCOMPARE(Form->cbGlobals->currentText(), QString("^A(\"3\")"));
    // The As String page writes non-printing bytes as $C(...) joined to the quoted text with _.
    QCOMPARE(Form->memoString->toPlainText(), QString("$C(3,1)_\"a\"_$C(3,4,2)"));
    QCOMPARE(Form->memoList->toPlainText(), QString("$LB(\"a\",2)"));
    // Clicking the selected node again reads it again.
    Server->Set("A", {"3"}, "changed");
    Click(Top()->child(2));
    QCOMPARE(Form->memoString->toPlainText(), QString("\"changed\""));
  }

  void fetchNextAndTheContinuationMarker() {
    // With Times 1 and six nodes, the first fetch shows ^A(1), ^A(2) and a marker: three rows.
    Form->Tree().Options.Times = 1;
    for (int I = 4; I <= 6; ++I) Server->Set("A", {std::to_string(I)}, "v");
    Enter("^A");
    QCOMPARE(Top()->childCount(), 3);
    QCOMPARE(Text(Top()->child(2)), QString("..."));
    Click(Top()->child(0));
    Form->miFetchNext->trigger();
    // Fetch next adds ^A(3) and ^A(4) and a new marker, five rows in all, and selects ^A(4), the
    // last node it added.
    QCOMPARE(Top()->childCount(), 5);
    QCOMPARE(Text(Top()->child(3)), QString("^A(\"4\")=v"));
    QCOMPARE(Form->TreeView->currentItem(), Top()->child(3));
    QCOMPARE(Form->cbGlobals->currentText(), QString("^A(\"4\")"));
    // Double click on the marker goes on from there.
    QTreeWidgetItem* Marker = Top()->child(4);
    Form->TreeView->scrollToItem(Marker);
    // A double click reaches the widget as a click followed by the double-click event.
    const QPoint At = Form->TreeView->visualItemRect(Marker).topLeft() + QPoint(8, 7);
    QTest::mouseClick(Form->TreeView->viewport(), Qt::LeftButton, {}, At);
    QTest::mouseDClick(Form->TreeView->viewport(), Qt::LeftButton, {}, At);
    QCOMPARE(Top()->childCount(), 7);
    QCOMPARE(Text(Top()->child(5)), QString("^A(\"6\")=v"));
    // The first new node is selected and shown.
    QCOMPARE(Form->TreeView->currentItem(), Top()->child(4));
    QCOMPARE(Form->cbGlobals->currentText(), QString("^A(\"5\")"));
    // Enter on a marker fetches too.
    QTreeWidgetItem* Last = Top()->child(6);
    QCOMPARE(Text(Last), QString("..."));
    Form->TreeView->setCurrentItem(Last);
    QTest::keyClick(Form->TreeView, Qt::Key_Return);
    // Only ^A(6) was left, so the marker goes and six node rows remain.
    QCOMPARE(Top()->childCount(), 6);
  }

  void keyboardShortcutsRunTheDataCommands() {
    // With Times 0 the fetch shows ^A(1) and a marker: two rows.
    Form->Tree().Options.Times = 0;
    Enter("^A");
    QCOMPARE(Top()->childCount(), 2);
    // Ctrl shortcuts reach the window's actions only when the window is active.
    QApplication::setActiveWindow(Form.get());
    Form->TreeView->setFocus();
    Form->TreeView->setCurrentItem(Top()->child(0));
    QTest::keyClick(Form->TreeView, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(Top()->childCount(), 3);
    Server->Set("A", {"0"}, "zero");
    // Reload goes to what the name box says, which the selection changed.
    QCOMPARE(Form->cbGlobals->currentText(), QString("^A(\"2\")"));
    // Set back to ^A, so the reload starts from the global and ^A(0) sorts first.
    Form->cbGlobals->setEditText("^A");
    QTest::keyClick(Form->TreeView, Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(Top()->child(0)->text(0), QString("^A(\"0\")=zero"));
    // Keys move the selection and show the node, as clicks do.
    Form->TreeView->setCurrentItem(Top());
    // Down from the top row selects its first child and fills the name box and the pages, as a
    // click does.
    QTest::keyClick(Form->TreeView, Qt::Key_Down);
    QCOMPARE(Form->cbGlobals->currentText(), QString("^A(\"0\")"));
    QCOMPARE(Form->memoString->toPlainText(), QString("\"zero\""));
  }

  void patternSearchShowsPaths() {
    Enter("^A(*,\"x\")");
    QCOMPARE(Form->TreeView->topLevelItemCount(), 1);
    QCOMPARE(Text(Top()), QString("^A"));
    QCOMPARE(Text(Top()->child(0)), QString("^A(\"1\")=one"));
    QCOMPARE(Text(Top()->child(0)->child(0)), QString("^A(\"1\",\"x\")=deep"));
    // Path nodes have no value pages: selecting one leaves none of another node's value.
    Form->memoString->setPlainText("stale");
    Click(Top()->child(0));
    QCOMPARE(Form->memoString->toPlainText(), QString());
  }

  void invalidReferencesClearTheTreeWithAMessage() {
    Enter("^A");
    // A reference without a caret is refused: the tree is emptied and one error box is shown with
    // the window's caption.
    Enter("A(1)");
    QCOMPARE(Form->TreeView->topLevelItemCount(), 0);
    QCOMPARE(Prompter->Asked.size(), std::size_t(1));
    QCOMPARE(Prompter->Asked[0].Caption, std::string("Orvane Global Editor"));
    QCOMPARE(Prompter->Asked[0].Icon, orvane::connection::TMsgIcon::Error);
    // An empty reference gives no further message.
    Enter("");
    QCOMPARE(Prompter->Asked.size(), std::size_t(1));
  }

  void writeOnTheStringPage() {
    Enter("^A");
    Click(Top()->child(1));
    Form->memoString->setPlainText("\"new\"_$C(1)");
    Form->miWriteData->trigger();
    QCOMPARE(Server->Get("A", {"2"}), std::string("new\x01"));
    // Byte 1 cannot be printed, so the caption shows the placeholder character for it.
    QCOMPARE(Text(Top()->child(1)), QString("^A(\"2\")=new") + QChar(0x25AF));
    QVERIFY(Prompter->Asked.empty());
  }

  void writeOnTheListPage() {
    Enter("^A");
    Click(Top()->child(1));
    Form->PageControl1->setCurrentWidget(Form->memoList);
    Form->memoList->setPlainText("$LB(\"b\",3)");
    // A real mouse click on the Write button, not a call to its slot.
    QTest::mouseClick(Form->sbWrite, Qt::LeftButton);
    QCOMPARE(Server->Get("A", {"2"}), orvane::mvalues::TMList().lb({"b", 3}));
    QCOMPARE(Form->memoList->toPlainText(), QString("$LB(\"b\",3)"));
  }

  void writeWithAnInvalidExpressionChangesNothing() {
    Enter("^A");
    Click(Top()->child(1));
    // Three refusals: an unclosed string, a command after the value, and an unknown function. Each
    // gives one message, leaves the stored value alone and keeps the text for editing.
    for (const QString& Bad : {QString("\"abc"), QString("\"x\" k ^A"), QString("$NOPE(1)")}) {
      Prompter->Asked.clear();
      Form->memoString->setPlainText(Bad);
      Form->sbWriteClick();
      QCOMPARE(Server->Get("A", {"2"}), std::string("two"));
      QCOMPARE(Prompter->Asked.size(), std::size_t(1));
      QCOMPARE(Form->memoString->toPlainText(), Bad);
    }
    // ^A(1) still exists, so the "k ^A" part never reached the server.
    QVERIFY(Server->Has("A", {"1"}));
  }

  void textBeyondTheByteRangeIsRefused() {
    Enter("^A");
    Click(Top()->child(1));
    // A character above 255 cannot be sent as a byte, so Write is refused before any server call,
    // and the empty log shows it.
    Form->memoString->setPlainText(QString("\"") + QChar(0x20AC) + "\"");
    Server->ClearLog();
    Form->sbWriteClick();
    QVERIFY(Server->Log().empty());
    QCOMPARE(Prompter->Asked.size(), std::size_t(1));
    // Kill refuses such a character in a reference in the same way.
    Form->cbGlobals->setEditText(QString("^A(") + QChar(0x4E2D) + ")");
    Form->sbKillClick();
    QVERIFY(Server->Log().empty());
    QCOMPARE(Prompter->Asked.size(), std::size_t(2));
  }

  void bytesAboveAsciiRoundTripThroughTheWindow() {
    std::string Value;
    for (int B = 1; B < 256; ++B) Value += static_cast<char>(B);
    // The subscript and the value hold bytes above 127, and the caption shows each byte as the
    // character with that code.
    Server->Set("A", {"\xe9\xff"}, Value);
    Enter("^A");
    QTreeWidgetItem* Item = Top()->child(3);
    QVERIFY(Text(Item).startsWith(QString("^A(\"") + QChar(0xE9) + QChar(0xFF) + "\")="));
    Click(Item);
    Server->Set("A", {"\xe9\xff"}, "gone");
    // The value changed on the server after the click, so the page still holds the old text.
    // Writing it back restores every one of the 255 bytes exactly.
    Form->sbWriteClick();
    QCOMPARE(Server->Get("A", {"\xe9\xff"}), Value);
  }

  void killMovesTheSelection() {
    // The question before killing a node with nodes below it is tried against the real server.
    Form->Tree().Options.AskBeforeKill = false;
    Enter("^A");
    Click(Top()->child(0));
    Form->miKillData->trigger();
    QVERIFY(!Server->Has("A", {"1"}));
    QCOMPARE(Top()->childCount(), 2);
    // The selection moves to the node that took the killed one's place.
    QCOMPARE(Form->TreeView->currentItem(), Top()->child(0));
    QCOMPARE(Form->cbGlobals->currentText(), QString("^A(\"2\")"));
    Click(Top()->child(1));
    Form->sbKillClick();
    QCOMPARE(Form->TreeView->currentItem(), Top()->child(0));
    Form->sbKillClick();
    QCOMPARE(Form->TreeView->currentItem(), Top());
    QCOMPARE(Top()->childCount(), 0);
    // After the last child is killed, the top row is selected, and the pages show no value from
    // the removed nodes.
    QCOMPARE(Form->memoString->toPlainText(), QString());
    Form->Tree().Options.AskBeforeKill = true;
  }

  void namespaceSwitchAndReload() {
    QTRY_COMPARE(Form->cbDatabases->count(), 3);
    Enter("^A");
    // The window's own namespace and the server's current one both change.
    Form->cbDatabases->setCurrentIndex(Form->cbDatabases->findText("SAMPLES"));
    QCOMPARE(Server->CurrentNamespace(), std::string("SAMPLES"));
    QCOMPARE(Server->NameSpace(), std::string("SAMPLES"));
    // The tree stays until Reload, which finds nothing here.
    QCOMPARE(Form->TreeView->topLevelItemCount(), 1);
    Form->miReload->trigger();
    QCOMPARE(Form->TreeView->topLevelItemCount(), 0);
    Server->Set("A", {"9"}, "sample");
    QTest::mouseClick(Form->sbReload, Qt::LeftButton);
    // The reload reads ^A in SAMPLES, where only ^A(9) exists.
    QCOMPARE(Children(Top()), QStringList({"^A(\"9\")=sample"}));
  }

  void aRefusedNamespaceSwitchSaysSoAndKeepsTheOld() {
    QTRY_COMPARE(Form->cbDatabases->count(), 3);
    // The list is filled once: a namespace gone from the server since then is still offered,
    // and the server refuses the switch to it.
    Form->cbDatabases->addItem("GONE");
    Form->cbDatabases->setCurrentIndex(Form->cbDatabases->findText("GONE"));
    // The combo box goes back to USER, the server stays there, and the server's refusal text is
    // shown once.
    QCOMPARE(Form->cbDatabases->currentText(), QString("USER"));
    QCOMPARE(Server->NameSpace(), std::string("USER"));
    QCOMPARE(Server->CurrentNamespace(), std::string("USER"));
    QCOMPARE(Prompter->Asked.size(), std::size_t(1));
    QVERIFY2(Prompter->Asked[0].Text.find("<NAMESPACE>") != std::string::npos, Prompter->Asked[0].Text.c_str());
  }

  void theGlobalListFillsOnDropDown() {
    Server->Set("B", {}, "b");
    Form->cbGlobals->setEditText("typed");
    Form->cbGlobals->showPopup();
    // The drop-down replaces the typed text with the globals on the server: ^A, and ^B, which has
    // a value but no subscripts.
    QCOMPARE(Form->cbGlobals->count(), 2);
    QCOMPARE(Form->cbGlobals->itemText(0), QString("^A"));
    QCOMPARE(Form->cbGlobals->itemText(1), QString("^B"));
    Form->cbGlobals->hidePopup();
    // Choosing a name navigates to it.
    Form->cbGlobalsSelect(1);
    QCOMPARE(Text(Top()), QString("^B=b"));
  }

  void aLostConnectionIsShownAndTheWindowStays() {
    Enter("^A");
    // The server begins to fail after a few more calls. Expanding then reports one exception
    // through the prompter, closes the wait, and leaves the window open.
    Server->FailAfter(3);
    Form->TreeView->expandItem(Top()->child(0));
    QCOMPARE(Prompter->Exceptions.size(), std::size_t(1));
    QCOMPARE(Prompter->WaitDepth, 0);
    QVERIFY(Form->isVisible());
  }

  void dataOptionsApplyToLaterFetches() {
    // Gets the current values, here the defaults; returning true applies the changed ones, while
    // false would leave them as they were.
    Form->AskOptions = [](int& FetchCount, int& CaptionLimit) {
      if (FetchCount != 40 || CaptionLimit != 200) return false;
      FetchCount = 0;
      CaptionLimit = 2;
      return true;
    };
    Form->miOptions->trigger();
    QCOMPARE(Form->Tree().Options.Times, 0);
    QCOMPARE(Form->Tree().Options.MaxLen, 2);
    Enter("^A");
    // Times 0 shows a single node plus the marker, and MaxLen 2 cuts "one" to "on" followed by
    // "...".
    QCOMPARE(Children(Top()), QStringList({"^A(\"1\")=on...", "..."}));
    // Closing writes the options to the settings.
    Form->close();
    ui::TGESettings Settings;
    QCOMPARE(Settings.Int("FetchTimes").value_or(-1), 0);
    QCOMPARE(Settings.Int("MaxLen").value_or(-1), 2);
  }

  void theDataOptionsDialog() {
    ui::TDataOptionsForm Dialog;
    QCOMPARE(Dialog.windowTitle(), QString("Data Options"));
    Dialog.SetValues(40, 200);
    QCOMPARE(Dialog.edtFetchCount->maximum(), 1000);
    QCOMPARE(Dialog.edtMaxLen->minimum(), 0);
    Dialog.edtFetchCount->setValue(5000);
    // The spin box caps the value at its maximum, so 5000 becomes 1000.
    QCOMPARE(Dialog.FetchCount(), 1000);
    QVERIFY(Dialog.btnOk->isDefault());
  }

  void fontIsAppliedAndStored() {
    QFont Chosen("Monospace", 13);
    Chosen.setBold(true);
    Chosen.setItalic(true);
    // Stands in for the font dialog, so no dialog opens.
    Form->AskFont = [&](QFont& Font) {
      Font = Chosen;
      return true;
    };
    Form->miFont->trigger();
    QCOMPARE(Form->memoList->font().pointSize(), 13);
    QCOMPARE(Form->TreeView->font().bold(), true);
    ui::TGESettings Settings;
    QCOMPARE(Settings.Int("FontSize").value_or(0), 13);
    // The test expects 3 to be stored for this bold, italic font.
    QCOMPARE(Settings.Int("FontStyle").value_or(0), 3);
    QCOMPARE(Settings.String("FontName").value_or(""), Chosen.family());
    // A new window starts with it.
    ui::TForm1 Next(*Server, *Prompter);
    Next.RestoreSettings();
    QCOMPARE(Next.memoString->font().pointSize(), 13);
    QVERIFY(Next.memoString->font().italic());
  }

  void placementIsRememberedWithMissingValuesKept() {
    Form->move(120, 90);
    Form->resize(700, 500);
    Form->close();
    ui::TGESettings Settings;
    // Closing stores the window's state and size.
    QCOMPARE(Settings.Int("WindowState").value_or(-1), 0);
    QCOMPARE(Settings.Int("Width").value_or(0), 700);
    {
      ui::TForm1 Next(*Server, *Prompter);
      Next.RestoreSettings();
      QCOMPARE(Next.size(), QSize(700, 500));
      // Placement comes back from the settings, not from the first window.
      QCOMPARE(Next.pos(), Form->pos());
    }
    QSettings Raw(QSettings::NativeFormat, QSettings::UserScope, "Zelvar Group", "Orvane");
    // Top is missing, Left is valid and Width cannot be read. The window keeps its own y of 77,
    // takes x 33, and falls back to the default width of 644.
    Raw.remove("GlobalViewer/Top");
    Raw.setValue("GlobalViewer/Left", 33);
    Raw.setValue("GlobalViewer/Width", "not a number");
    Raw.sync();
    ui::TForm1 Next(*Server, *Prompter);
    Next.move(10, 77);
    Next.RestoreSettings();
    QCOMPARE(Next.pos(), QPoint(33, 77));
    QCOMPARE(Next.width(), 644);
  }

  void reconnectRefillsTheNamespaceList() {
    QTRY_COMPARE(Form->cbDatabases->count(), 3);
    Enter("^A");
    // Stands in for the reconnect dialog. It adds a namespace and switches to SAMPLES, so the
    // refilled list has four entries and SAMPLES is selected, while the tree stays.
    Form->OnReconnect = [&] {
      Server->AddNamespace("OTHER");
      Server->Execute("zn \"SAMPLES\"");
      return true;
    };
    Form->miReconnect->trigger();
    QTRY_COMPARE(Form->cbDatabases->count(), 4);
    QCOMPARE(Form->cbDatabases->currentText(), QString("SAMPLES"));
    QCOMPARE(Form->TreeView->topLevelItemCount(), 1);
    // Cancelled: nothing changes.
    bool Asked = false;
    // The comma operator records the call, then returns false as a cancelled reconnect.
    Form->OnReconnect = [&Asked] { return Asked = true, false; };
    Form->miReconnect->trigger();
    QTRY_VERIFY(Asked);
    QCOMPARE(Form->cbDatabases->count(), 4);
  }

  void aboutAndHelp() {
    Form->miAbout->trigger();
    QCOMPARE(Prompter->Asked.size(), std::size_t(1));
    QCOMPARE(Prompter->Asked[0].Caption, std::string("About Orvane Global Editor"));
    QVERIFY(Prompter->Asked[0].Text.find("Orvane Client Utilities") != std::string::npos);
    // ORVANE_TEST_VERSION is a string literal macro, joined to "Version " at compile time.
    QVERIFY(Prompter->Asked[0].Text.find("Version " ORVANE_TEST_VERSION) != std::string::npos);
    QTemporaryDir Work;
    QDir(Work.path()).mkpath("bin");
    QDir(Work.path()).mkpath("doc");
    // Found from the program's folder, wherever the program was started from.
    Form->HelpDirectory = Work.path() + "/bin";
    QString Opened;
    // Records the path instead of opening a viewer.
    Form->OpenDocument = [&](const QString& Path) {
      Opened = Path;
      return true;
    };
    Form->miOrvaneToolsHelp->trigger();
    QCOMPARE(Prompter->Asked.size(), std::size_t(2));  // not there yet: the places are named
    QVERIFY(Prompter->Asked[1].Text.find("orvanetools.pdf was not found") != std::string::npos);
    QVERIFY(Prompter->Asked[1].Text.find(QDir::cleanPath(Work.path() + "/doc/orvanetools.pdf").toStdString()) !=
            std::string::npos);
    QFile Pdf(Work.path() + "/doc/orvanetools.pdf");
    QVERIFY(Pdf.open(QIODevice::WriteOnly));
    Pdf.close();
    Form->miOrvaneToolsHelp->trigger();
    // Canonical paths are compared so that differences in ".." or links do not matter.
    QCOMPARE(QFileInfo(Opened).canonicalFilePath(), QFileInfo(Pdf.fileName()).canonicalFilePath());
    QCOMPARE(Prompter->Asked.size(), std::size_t(2));
  }

  void closeDeactivatesAfterWritingSettings() {
    bool Closed = false;
    // OnClose runs after the settings have been written, so FetchTimes is already there when it
    // checks.
    Form->OnClose = [&] {
      Closed = true;
      QVERIFY(ui::TGESettings().Int("FetchTimes").has_value());
    };
    Form->miExit->trigger();
    QVERIFY(Closed);
    QVERIFY(!Form->isVisible());
  }
};

// Builds the application and runs every private slot as a test.
QTEST_MAIN(TForm1Test)
#include "TForm1Test.moc"
