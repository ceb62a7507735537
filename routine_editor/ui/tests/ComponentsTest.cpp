// The routine editor's parts on their own: the editor's text, search and keys, the routine and
// welcome dialogs, the output panes, the options dialog and the settings defaults.
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QScrollBar>
#include <QClipboard>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>

#include "connection/ScriptedPrompter.h"
#include "highlight/SynHighlighterAttributes.h"
#include "highlight/SynHighlighterColors.h"
#include "highlight/SynHighlighterMumpsMAC.h"
#include <QToolButton>
#include "routine_editor/ui/TColorCombo.h"
#include "routine_editor/ui/TEditorOptions.h"
#include "routine_editor/ui/TOptionsForm.h"
#include "routine_editor/ui/TOutputPane.h"
#include "routine_editor/ui/TWelcomeForm.h"
#include "routine_editor/ui/tests/WidgetTestSupport.h"
#include "routines/TRoutineStore.h"
#include "testing/TFakeRoutineServer.h"

using namespace orvane;
using namespace orvane::routine_editor;
using namespace orvane::routine_editor::tests;
using Lines = std::vector<std::string>;

// Registers the line vector as a metatype so that QTest data columns and QFETCH can carry it.
Q_DECLARE_METATYPE(Lines)

namespace {
// One search or replace case. SelFromLine -1 means no selection is set. Found is the expected
// return value of SearchReplace. After is the text expected afterwards. Selected is checked only
// for finds that found something.
struct TSearchCase {
  Lines Text;
  int CaretLine, CaretIndex;      // where the caret is (from-cursor searches)
  int SelFromLine = -1, SelFromIndex = 0, SelToLine = 0, SelToIndex = 0;
  std::string Find, Replace;
  TSearchOptions Options;
  int Found;
  Lines After;                    // the text afterwards (replacing)
  QString Selected;               // the selection afterwards (finding)
};

// A routine store on a scripted peer of its own, connected, as the routine dialogs get one.
struct TFakeStore {
  // Members are built in declaration order: the server exists before the connection reads its
  // port, and Store binds to the Connection and Prompter declared above it.
  testing::TFakeRoutineServer Server;
  connection::TZelvarConnect Connection;
  connection::TScriptedPrompter Prompter;
  routines::TRoutineStore Store{Connection, Prompter};
  TFakeStore() {
    Connection.SetHost("127.0.0.1");
    Connection.SetServerPort(Server.Port());
    Connection.SetActive(true);
  }
};
}  // namespace

class ComponentsTest : public QObject {
  Q_OBJECT

 private:
  // Every settings read and write in this test case goes to this directory, so a value written by
  // one test is seen by later tests unless that test writes it back.
  QTemporaryDir FSettingsDir;

 private slots:
  void initTestCase() {
    QVERIFY(FSettingsDir.isValid());
    TSettingsStore::SetUserDirectoryForTests(FSettingsDir.path());
  }

  void linesRoundTripThroughTheEditor_data() {
    QTest::addColumn<Lines>("Text");
    std::string High;
    // Builds one string holding each byte from 128 to 255, so the round trip covers bytes above
    // the 7-bit range.
    for (int B = 128; B < 256; ++B) High += char(B);
    QTest::newRow("empty") << Lines{};
    QTest::newRow("one line") << Lines{"A ;"};
    QTest::newRow("final empty line") << Lines{"A ;", ""};
    QTest::newRow("inner empty lines") << Lines{"A", "", "", "B"};
    QTest::newRow("high bytes") << Lines{High, "\x01\x02\x1f\x7f"};
    QTest::newRow("tabs and trailing blanks") << Lines{"\tS X=1  \t", "  "};
  }
  void linesRoundTripThroughTheEditor() {
    QFETCH(Lines, Text);
    TRoutineEditor Editor;
    Editor.SetLines(Text);
    QCOMPARE(Editor.Lines(), Text);
    QVERIFY(!Editor.Modified());
    // SetLines must load text as unmodified and with an empty undo history.
    QVERIFY(!Editor.isUndoAvailable());  // a loaded text cannot be undone into the empty one
  }

  void modifiedFlagFollowsEditsAndTheProgram() {
    TRoutineEditor Editor;
    Editor.SetLines({"A"});
    // SetModified sets the flag directly with no edit, and the next typed character sets it again.
    Editor.SetModified(true);  // a routine that exists only here
    QVERIFY(Editor.Modified());
    Editor.SetModified(false);
    QVERIFY(!Editor.Modified());
    Editor.insert("x");
    QVERIFY(Editor.Modified());
    Editor.SetModified(false);
    QVERIFY(!Editor.Modified());
  }

  void searchAndReplaceCases() {
    const TSearchOptions Plain;
    const TSearchOptions Back{.Backwards = true};
    const TSearchOptions Case{.CaseSensitive = true};
    const TSearchOptions Word{.WholeWords = true};
    const TSearchOptions Regex{.RegularExpression = true};
    const TSearchOptions FromCaret{.EntireScope = false};
    const TSearchOptions BackFromCaret{.Backwards = true, .EntireScope = false};
    const TSearchOptions InSelection{.SelectionOnly = true};
    const TSearchOptions ReplaceAll{.Replace = true};
    const TSearchOptions RegexReplace{.CaseSensitive = true, .RegularExpression = true, .Replace = true};
    const TSearchOptions SelectionReplace{.SelectionOnly = true, .Replace = true};
    const Lines Text = {"S Abc=1", " s abc=abc+1", " w ABCD"};
    const TSearchCase Cases[] = {
        {Text, 2, 0, -1, 0, 0, 0, "abc", "", Plain, 1, Text, "Abc"},
        {Text, 0, 0, -1, 0, 0, 0, "abc", "", Back, 1, Text, "ABC"},
        {Text, 0, 0, -1, 0, 0, 0, "abc", "", Case, 1, Text, "abc"},
        {Text, 0, 0, -1, 0, 0, 0, "ABC", "", Word, 1, Text, "Abc"},
        {Text, 0, 0, -1, 0, 0, 0, "ab+c", "", Case, 0, Text, ""},
        {Text, 0, 0, -1, 0, 0, 0, "a[b]c\\+", "", Regex, 1, Text, "abc+"},
        {Text, 1, 4, -1, 0, 0, 0, "abc", "", FromCaret, 1, Text, "abc"},
        {Text, 1, 4, -1, 0, 0, 0, "abc", "", BackFromCaret, 1, Text, "Abc"},
        {Text, 0, 0, 1, 0, 1, 12, "abc", "", InSelection, 1, Text, "abc"},
        {Text, 0, 0, 2, 0, 2, 2, "abc", "", InSelection, 0, Text, ""},
        {Text, 0, 0, -1, 0, 0, 0, "abc", "xy", ReplaceAll, 4, {"S xy=1", " s xy=xy+1", " w xyD"}, ""},
        {Text, 0, 0, -1, 0, 0, 0, "(a)(b)c", "\\2\\1", RegexReplace, 2,
         {"S Abc=1", " s ba=ba+1", " w ABCD"}, ""},
        {Text, 0, 0, 1, 0, 1, 6, "abc", "Q", SelectionReplace, 1, {"S Abc=1", " s Q=abc+1", " w ABCD"}, ""},
        {{"x", "", "x"}, 0, 0, -1, 0, 0, 0, "^$", "-", RegexReplace, 1, {"x", "-", "x"}, ""},
        {Text, 0, 0, -1, 0, 0, 0, "(", "", Regex, 0, Text, ""},  // an invalid expression finds nothing
    };
    // Index only numbers the cases in failure messages.
    int Index = 0;
    for (const TSearchCase& C : Cases) {
      TRoutineEditor Editor;
      Editor.SetLines(C.Text);
      Editor.setCursorPosition(C.CaretLine, C.CaretIndex);
      if (C.SelFromLine >= 0) Editor.setSelection(C.SelFromLine, C.SelFromIndex, C.SelToLine, C.SelToIndex);
      const int Found = Editor.SearchReplace(C.Find, C.Replace, C.Options);
      QVERIFY2(Found == C.Found, qPrintable(QStringLiteral("case %1: found %2").arg(Index).arg(Found)));
      QVERIFY2(Editor.Lines() == C.After, qPrintable(QStringLiteral("case %1: text").arg(Index)));
      // Replacing leaves no selection to compare, so the selected text is checked only for finds.
      if (!C.Options.Replace && C.Found > 0)
        QVERIFY2(Editor.selectedText() == C.Selected,
                 qPrintable(QStringLiteral("case %1: selected %2").arg(Index).arg(Editor.selectedText())));
      ++Index;
    }
  }

  void replacePromptsButSkipsIdenticalMatches() {
    TRoutineEditor Editor;
    Editor.SetLines({" s A=a,a=A"});
    TSearchOptions O;
    O.Replace = true;
    std::vector<std::string> Asked;
    // The callback is asked only for matches whose text differs from the replacement. On " s
    // A=a,a=A", the case-blind "a" finds A, a, a and A, but only the two "A" are asked: the first
    // is skipped and the second is replaced. The return value still counts all four matches.
    Editor.OnReplaceText = [&](const std::string& Match, int, int) {
      Asked.push_back(Match);
      return Asked.size() == 1 ? TReplaceAction::Skip : TReplaceAction::Replace;
    };
    QCOMPARE(Editor.SearchReplace("a", "a", O), 4);
    QCOMPARE(Asked, (std::vector<std::string>{"A", "A"}));  // "a" for "a" changes nothing: not asked
    QCOMPARE(Editor.Lines(), Lines{" s A=a,a=a"});
    Editor.OnReplaceText = [&](const std::string&, int, int) { return TReplaceAction::Cancel; };
    Editor.SetLines({"b b b"});
    // Cancel on the first question stops the whole replace with the text unchanged, and 1 is
    // returned.
    QCOMPARE(Editor.SearchReplace("b", "c", O), 1);
    QCOMPARE(Editor.Lines(), Lines{"b b b"});
    Editor.OnReplaceText = [&](const std::string&, int, int) { return TReplaceAction::ReplaceAll; };
    QCOMPARE(Editor.SearchReplace("b", "bb", O), 3);  // no endless loop on a growing match
    QCOMPARE(Editor.Lines(), Lines{"bb bb bb"});
    Editor.undo();
    QCOMPARE(Editor.Lines(), Lines{"b b b"});  // one step undoes the whole replace
  }

  void enterTrimsTheLineItLeaves() {
    TRoutineEditor Editor;
    Editor.SetLines({" S X=1   ", "NEXT  "});
    Editor.setCursorPosition(0, 9);
    QTest::keyClick(&Editor, Qt::Key_Return);
    QCOMPARE(Editor.Lines().at(0), std::string(" S X=1"));
    QCOMPARE(Editor.Lines().at(2), std::string("NEXT  "));  // other lines keep their blanks
    Editor.setCursorPosition(2, 2);  // in the middle: nothing trimmed
    // (2,2) splits "NEXT  " into "NE" and "XT  ", so the line that is left keeps no trailing
    // blanks to trim.
    QTest::keyClick(&Editor, Qt::Key_Return);
    QCOMPARE(Editor.Lines().at(2), std::string("NE"));
  }

  void smartTabGoesToTheNextWordAbove() {
    TRoutineEditor Editor;
    TEditorOptions O;
    O.SmartTab = true;
    O.ReplaceTab = true;
    Editor.ApplyOptions(O, false);
    // With smart tabs, Tab moves to where the next word starts on the line above. On " S X=1
    // Q" the words start at columns 1, 3 and 12, so three Tabs give 1, 3 and 12 spaces. ReplaceTab
    // makes them spaces and not a tab character.
    Editor.SetLines({" S X=1      Q", ""});
    Editor.setCursorPosition(1, 0);
    QTest::keyClick(&Editor, Qt::Key_Tab);
    QCOMPARE(Editor.Lines().at(1), std::string(" "));
    QTest::keyClick(&Editor, Qt::Key_Tab);
    QCOMPARE(Editor.Lines().at(1), std::string("   "));
    QTest::keyClick(&Editor, Qt::Key_Tab);
    QCOMPARE(Editor.Lines().at(1), std::string("            "));
  }

  void settingsDefaultsOnAFreshProfile() {
    const TEditorOptions O = TEditorOptions::Load();
    QCOMPARE(O.TabSize, 2);
    QCOMPARE(O.FontName, QString("Courier New"));
    QCOMPARE(O.FontSize, 10);
    QCOMPARE(O.GutterWidth, 16);
    QVERIFY(O.GutterVisible);
    QVERIFY(!O.GutterNumbering);
    QVERIFY(O.AutoIndent);
    QVERIFY(O.ReplaceTab);
    QVERIFY(O.ShowHints);
    QVERIFY(!O.CompileOnSave);
    const TSearchState S = LoadSearchState();
    QCOMPARE(S.RoutineType, std::string("MAC"));
    QVERIFY(!S.Backwards);
    // Stored settings come back; flags are stored as 0 and 1.
    TSettingsStore::WriteFlag("CompileOnSave", true);
    QCOMPARE(TSettingsStore::ReadInteger("CompileOnSave", 5), 1);
    QVERIFY(TEditorOptions::Load().CompileOnSave);
    // A TabSize stored as text that is not a number loads as the default 2.
    TSettingsStore::WriteText("TabSize", "junk");
    QCOMPARE(TEditorOptions::Load().TabSize, 2);
    // Both values are written back because later tests share the settings directory.
    TSettingsStore::WriteFlag("CompileOnSave", false);
    TSettingsStore::WriteInteger("TabSize", 2);
  }

  void routineDialogHistoryAndButtons() {
    TFakeStore Fake;
    auto& [Server, Connection, Prompter, Store] = Fake;
    for (const char* Name : {"A", "B", "C", "D"}) Server.PutRoutine("USER", std::string(Name) + ".INT", {" q"});
    Server.PutRoutine("USER", "M1.MAC", {" q"});
    {
      TOpenRoutineForm Form(Store);
      Form.show();
      WaitFilled(&Form);
      // Only INT names are listed at first: M1.MAC is left out until the type changes.
      QCOMPARE(ListNames(Form.lwNames), (QStringList{"A", "B", "C", "D"}));
      // Empty: OK does nothing.
      Form.cbName->setEditText("  ");
      QTest::mouseClick(Form.btnOk, Qt::LeftButton);
      QVERIFY(Form.isVisible());
      // Three selected names go into the name box as a comma list.
      for (int I = 0; I < 3; ++I) Form.lwNames->item(I)->setSelected(true);
      // Selecting several names writes them into the name box, separated by commas.
      QCOMPARE(Form.cbName->currentText(), QString("A,B,C"));
      // Type change refills.
      Form.cbType->setCurrentIndex(1);
      // Index 1 is the MAC type, as the M1 listing below shows. The text left in the name box acts
      // as a mask and matches no MAC name.
      QCOMPARE(ListNames(Form.lwNames), (QStringList{}));  // the box says "A,B,C": no such MAC name
      Form.cbName->setEditText("");
      Form.cbType->setCurrentIndex(2);
      Form.cbType->setCurrentIndex(1);
      QCOMPARE(ListNames(Form.lwNames), (QStringList{"M1"}));
      // Forty masks: the history keeps the newest 32.
      for (int I = 0; I < 40; ++I) {
        Form.cbName->setEditText(QStringLiteral("X%1*").arg(I));
        QTest::mouseClick(Form.btnOk, Qt::LeftButton);
      }
      // After 40 entries the history holds 32, newest first: X39* down to X8*, since 40 − 32 = 8
      // masks were dropped.
      QCOMPARE(Form.cbName->count(), 32);
      QCOMPARE(Form.cbName->itemText(0), QString("X39*"));
      QCOMPARE(Form.cbName->itemText(31), QString("X8*"));
      Form.cbName->setEditText("X20*");
      QTest::mouseClick(Form.btnOk, Qt::LeftButton);
      QCOMPARE(Form.cbName->itemText(0), QString("X20*"));  // moved up, not doubled
      QCOMPARE(Form.cbName->findText("X20*"), 0);
      QCOMPARE(Form.cbName->count(), 32);
      Form.reject();
    }
    {
      // The history comes back with the next dialog.
      TOpenRoutineForm Again(Store);
      // The history is stored outside the dialog, so a new dialog on the same store starts with
      // it.
      QCOMPARE(Again.cbName->itemText(0), QString("X20*"));
    }
    {
      TSaveRoutineForm Save(Store);
      Save.SelectType("MAC");
      Save.SetPresetName("PRESET");
      Save.show();
      WaitFilled(&Save);
      QCOMPARE(Save.windowTitle(), QString("Save Routine As"));
      QCOMPARE(Save.cbType->currentText(), QString("MAC"));
      QCOMPARE(Save.cbName->currentText(), QString("PRESET"));
      QCOMPARE(Save.cbName->lineEdit()->selectedText(), QString("PRESET"));
      Save.SelectType("BAS");
      QCOMPARE(Save.cbType->currentText(), QString("INT"));  // unknown: the first type
    }
  }

  void aListFilteredByAMaskShowsItsTop() {
    TFakeStore Fake;
    auto& [Server, Connection, Prompter, Store] = Fake;
    // Names R000 to R299 are made with zero padding, so they sort in number order.
    for (int I = 0; I < 300; ++I) Server.PutRoutine("USER", QStringLiteral("R%1.INT").arg(I, 3, 10, QChar('0')).toStdString(), {" q"});
    TOpenRoutineForm Form(Store);
    Form.show();
    WaitFilled(&Form);
    QCOMPARE(Form.lwNames->count(), 300);
    // The names flow in columns: the list scrolls sideways.
    QTRY_VERIFY((Form.lwNames->scrollToItem(Form.lwNames->item(299)), Form.lwNames->horizontalScrollBar()->value() > 0));
    // A mask that still leaves more names than the list can show at once.
    QTest::keyClicks(Form.cbName->lineEdit(), "R*");
    QTest::keyClick(Form.cbName->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE(Form.lwNames->count(), 300);
    QTRY_VERIFY(Form.lwNames->horizontalScrollBar()->maximum() > 0);
    // After a mask is entered, the refilled list must scroll back to its first column, even though
    // it is still wider than the view.
    QTRY_COMPARE(Form.lwNames->horizontalScrollBar()->value(), 0);
    QCOMPARE(Form.lwNames->item(0)->text(), QString("R000"));
    Form.reject();
  }

  void fontMissingOnThisSystemFallsBackToTheFixedFont() {
    // An unknown family is replaced by the system's fixed-pitch font, keeping the asked size with
    // normal style and weight.
    const QFont Missing = FixedFont(QStringLiteral("No Such Font Family 1234"), 11);
    QCOMPARE(Missing.family(), QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family());
    QVERIFY(QFontInfo(Missing).fixedPitch());
    QCOMPARE(Missing.pointSize(), 11);
    QCOMPARE(Missing.style(), QFont::StyleNormal);
    QCOMPARE(Missing.weight(), QFont::Normal);
    QVERIFY(!QFontInfo(Missing).italic());
    // A family that is there is kept.
    const QString There = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    QCOMPARE(FixedFont(There, 0).family(), There);
    // A size of 0 becomes 10.
    QCOMPARE(FixedFont(There, 0).pointSize(), 10);
  }

  void cancelIsIgnoredWhileTheListFills() {
    TFakeStore Fake;
    auto& [Server, Connection, Prompter, Store] = Fake;
    TOpenRoutineForm Form(Store);
    bool Rejected = false;
    connect(&Form, &QDialog::rejected, this, [&] { Rejected = true; });
    // The listing's error box comes up while the list fills: a Cancel then does nothing.
    Prompter.OnAsk = [&](const connection::TScriptedPrompter::TAsked&) {
      QVERIFY(Form.Busy());
      Form.reject();
    };
    Connection.SetActive(false);
    Form.show();
    WaitFilled(&Form);
    QCOMPARE(Prompter.Asked.size(), size_t(1));
    QVERIFY(!Rejected);
    QVERIFY(Form.isVisible());
    Form.reject();
    // Once filling is over, reject works as usual.
    QVERIFY(Rejected);
  }

  void welcomeChoices() {
    const struct {
      const char* Name;
      bool Open;
      int Row;  // -1: none selected
      TWelcomeForm::TChoice Choice;
    } Cases[] = {
        {"new", false, -1, TWelcomeForm::TChoice::New},
        {"more routines", true, 0, TWelcomeForm::TChoice::Open},
        {"a recent one", true, 1, TWelcomeForm::TChoice::Recent},
        {"open without a selection", true, -1, TWelcomeForm::TChoice::Nothing},
    };
    for (const auto& C : Cases) {
      TWelcomeForm Form;
      Form.lbRoutines->addItem("ABC.INT");
      Form.show();
      if (C.Open) {
        Form.rbOpen->setChecked(true);
        if (C.Row >= 0) Form.lbRoutines->setCurrentRow(C.Row);
        // The selection is cleared and then set again, so only the row under test is selected.
        Form.lbRoutines->clearSelection();
        if (C.Row >= 0) Form.lbRoutines->item(C.Row)->setSelected(true);
      }
      Form.accept();
      QVERIFY2(Form.Choice() == C.Choice, C.Name);
    }
    TWelcomeForm Form;
    Form.lbRoutines->addItem("ABC.INT");
    Form.show();
    Form.rbOpen->click();
    // Choosing Open selects the first entry, and choosing Create New clears the selection again.
    QCOMPARE(Form.lbRoutines->currentRow(), 0);  // the first item is selected
    Form.rbCreateNew->click();
    QVERIFY(Form.lbRoutines->selectedItems().isEmpty());
    Form.reject();
    QVERIFY(Form.Choice() == TWelcomeForm::TChoice::Nothing);
  }

  void outputPaneEntriesCopyAndClear() {
    TOutputPane Pane;
    Pane.AppendCompileText("A");
    // Text without a leading newline is joined onto the last entry: "A" then "B\nC" gives "AB" and
    // "C".
    Pane.AppendCompileText("B\nC");
    QCOMPARE(ListNames(Pane.lbCompile), (QStringList{"AB", "C"}));
    QCOMPARE(Pane.lbCompile->currentRow(), 1);
    std::string Many;
    for (int I = 0; I < 499; ++I) Many += "\nline";
    // The leading "\n" ends "C", and 499 more "line" entries would make 501, but the list is held
    // at 401, with the current row on the last entry.
    Pane.AppendCompileText(Many);
    QCOMPARE(Pane.lbCompile->count(), 401);
    QCOMPARE(Pane.lbCompile->currentRow(), 400);
    QApplication::clipboard()->setText("before");
    Pane.lbCompile->clearSelection();
    Pane.CopyLine();
    QCOMPARE(QApplication::clipboard()->text(), QString("before"));  // no selected entry: nothing
    Pane.lbCompile->setCurrentRow(400);
    Pane.CopyLine();
    QCOMPARE(QApplication::clipboard()->text(), QString("line"));
    Pane.ShowPage(1);
    Pane.AddSearchLine("File XYZ.MAC, line 7: s x=1");
    Pane.CopyAll();
    QCOMPARE(QApplication::clipboard()->text(), QString("File XYZ.MAC, line 7: s x=1\n"));
    std::vector<routines::TSourceRef> Jumps;
    Pane.OnGoToLine = [&](const routines::TSourceRef& Ref) { Jumps.push_back(Ref); };
    Pane.GoToLine();
    Pane.AddSearchLine("-----");
    Pane.GoToLine();  // separators name nothing
    QCOMPARE(Jumps.size(), size_t(1));
    QCOMPARE(Jumps[0].Name, std::string("XYZ"));
    QCOMPARE(Jumps[0].Line, 7LL);
    // Clear empties only the page that is shown.
    Pane.Clear();
    QCOMPARE(Pane.lbSearch->count(), 0);
    QCOMPARE(Pane.lbCompile->count(), 401);  // the other page keeps its entries
    Pane.ShowPage(0);
    Pane.Clear();
    QVERIFY(Pane.CompileTextEmpty());
    QCOMPARE(Pane.TabSet1->currentIndex(), 0);
  }

  void optionsDialogDefaultsAndStyles() {
    auto Colours = highlight::CreateDefaultSynHighlighter();
    TEditorOptions Base;
    TOptionsForm Form;
    // Preset takes a base set of options and a highlighter, and the dialog edits its own preview
    // highlighter, as the last check shows.
    Form.Preset(Base, *Colours);
    Form.show();
    // The default "Courier New" where the system has it, else the system's fixed-width font.
    QCOMPARE(Form.FontPanel->text(), QString("%1 %2").arg(FixedFont(Base.FontName, Base.FontSize).family()).arg(Base.FontSize));
    QVERIFY(Form.cbAskReload->isChecked());
    QCOMPARE(Form.edtTabSize->value(), 2);
    QVERIFY(Form.cbShowWelcome->isChecked());
    const int Row = Form.cbxAttrSelect->row(Form.cbxAttrSelect->findItems("String", Qt::MatchExactly)[0]);
    Form.cbxAttrSelect->setCurrentRow(Row);
    highlight::TSynHighlighterAttributes* String = Form.PreviewHighlighter().FindAttribute("String");
    // The box is cleared first if needed, so the click that follows always ticks it and sets the
    // background to clWindow.
    if (Form.chbxAttrBackground->isChecked()) Form.chbxAttrBackground->click();
    Form.chbxAttrBackground->click();
    QCOMPARE(String->Background(), highlight::clWindow);
    QCOMPARE(Form.cbxAttrBackground->Color(), highlight::clWindow);
    Form.cbStyleBold->click();
    QVERIFY(String->Style() & highlight::fsBold);
    Form.cbStyleBold->click();
    QVERIFY(!(String->Style() & highlight::fsBold));
    // The edit holds "abc": stored as 0.
    Form.edtGutterWidth->setText("abc");
    // The gutter width text is read as a number, and "abc" gives 0.
    QCOMPARE(Form.Result(Base).GutterWidth, 0);
    Form.edtGutterWidth->setText("20");
    // The up arrow steps the gutter width from 20 to 21.
    Form.UpDown2Up->click();
    QCOMPARE(Form.Result(Base).GutterWidth, 21);
    Form.cbShowWelcome->setChecked(false);
    // The Show Welcome check is stored inverted, as DontShowWelcome.
    QVERIFY(Form.Result(Base).DontShowWelcome);
    // The dialog's colours never touch the caller's highlighter before OK.
    QCOMPARE(Colours->FindAttribute("String")->Background(), highlight::clNone);
  }
};

QTEST_MAIN(ComponentsTest)
#include "ComponentsTest.moc"
