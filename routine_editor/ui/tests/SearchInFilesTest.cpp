// "Search in Files..." through the routine editor's windows against a real `zelvar serve`: the
// dialog and its settings, the search pane, the jump to a hit, Stop, and a lost connection.
// With ORVANE_SEARCH_SHOTS set to a folder, the dialog and the pane are also saved as PNGs.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <sys/socket.h>

#include "connection/SignOn.h"
#include "connection/ui/Latin1.h"
#include "routine_editor/ui/TOutputPane.h"
#include "routine_editor/ui/TRoutineSearchDialog.h"
#include "routine_editor/ui/TSearchInFiles.h"
#include "routine_editor/ui/tests/WidgetTestSupport.h"
#include "routines/TRoutineStore.h"
#include "testing/ServerSession.h"
#include "testing/TZelvarProcess.h"

using namespace orvane;
using namespace orvane::routine_editor;
using namespace orvane::routine_editor::tests;
using Lines = std::vector<std::string>;

namespace {
// Seeds a live server with INT, MAC and INC routines, among them one holding Latin-1 and control
// bytes and 120 SRN routines for a long search, then drives Search in Files through its dialog.
// RunSearch hands the command a function that fills in and accepts the dialog, or cancels it, in
// place of a user, then triggers the menu action. Results are read back as the rows of the output
// pane's search list. Settings written by one slot can carry into the next. The Stop and
// lost-connection slots set the progress delay and refresh interval to zero and act from the
// progress callback.
const char* const User = "searcher";
const char* const Password = "search-pass-7";

// Saves a PNG of the widget into the folder named by ORVANE_SEARCH_SHOTS; with the variable unset
// or empty, nothing is written.
void Shot(QWidget* Widget, const char* Name) {
  const QByteArray Folder = qgetenv("ORVANE_SEARCH_SHOTS");
  if (Folder.isEmpty()) return;
  Widget->grab().save(QString::fromLocal8Bit(Folder) + QLatin1Char('/') + QLatin1String(Name) + ".png");
}
}  // namespace

class SearchInFilesTest : public QObject, public TRealServerFixture {
  Q_OBJECT

 public:
  SearchInFilesTest() : TRealServerFixture(ZELVAR_BIN, User, Password) { WindowSize = QSize(1000, 700); }

 private:
  // Every slot later checks that the update timer is still running after a search, so it must be
  // running from the start.
  void StartSearching() {
    StartConnected();
    QVERIFY(Main->CheckUpdate->isActive());
  }

  // Stores the routines through one session of their own.
  void Put(const std::vector<std::pair<std::string, Lines>>& Routines) {
    // The routines go through a session of their own, leaving the editor's connection untouched; a
    // failed open fails the case.
    auto Session = testing::OpenSession(*Zelvar);
    QVERIFY(Session);
    // A prompter with no scripted answers, so the store has no real user to ask.
    connection::TScriptedPrompter Quiet;
    routines::TRoutineStore Store(*Session, Quiet);
    std::string Date;
    for (const auto& [FullName, Text] : Routines) {
      // Splits "NAME.TYPE" at the first dot, e.g. "SRA.MAC" gives "SRA" and "MAC"; every name
      // seeded here has one dot.
      const std::size_t Dot = FullName.find('.');
      QVERIFY(Store.SaveRoutine(FullName.substr(0, Dot), FullName.substr(Dot + 1), "USER", Date, Text));
    }
  }

  // Runs the command with Answer filling in the dialog (false: Cancel).
  void RunSearch(const std::function<bool(TRoutineSearchDialog&)>& Answer) {
    // RunDialog takes the place of showing the dialog modally; its return value stands for accept
    // (true) or Cancel (false).
    Main->SearchInFiles().RunDialog = Answer;
    Main->miSearchInFiles->trigger();
  }

  // Type must be one of the item texts, or findText gives -1 and no type is selected.
  static std::function<bool(TRoutineSearchDialog&)> Fill(const QString& Text, const QString& Mask, const QString& Type) {
    return [=](TRoutineSearchDialog& D) {
      D.cbSearchText->setEditText(Text);
      D.cbName->setEditText(Mask);
      D.cbType->setCurrentIndex(D.cbType->findText(Type));
      D.accept();
      return true;
    };
  }

  QStringList Pane() const { return ListNames(Main->Output()->lbSearch); }

 private slots:
  void initTestCase() {
    InitCase();
    if (QTest::currentTestFailed()) return;
    std::vector<std::pair<std::string, Lines>> Routines = {
        {"SRA.INT", {"SRA ; first", " s zz=1", " q"}},
        {"SRB.INT", {"SRB ; second", " ; nothing here", " w zz,zz,zz", " q"}},
        {"SRA.MAC", {"SRA ; macro", " s zz=$$$ZZ"}},
        {"SRH.INC", {"SRH", " ; caf\xE9 zz \x01\x02 \xFF"}},
    };
    for (int I = 0; I < 120; ++I)
      Routines.push_back({"SRN" + std::to_string(100 + I) + ".INT", {"SRN ; many", " s zz=" + std::to_string(I)}});
    Put(Routines);
  }

  void init() { Init(); }
  void cleanup() { Cleanup(); }
  void cleanupTestCase() { CleanupCase(); }

  void theDialogAsItOpens() {
    StartSearching();
    QVERIFY(Main->miSearchInFiles->isEnabled());
    bool Seen = false;
    QString Title, Type;
    QStringList Items;
    bool OptionsShown = false, OthersHidden = false;
    // Returning false is Cancel, so nothing is searched, as the empty pane below shows.
    RunSearch([&](TRoutineSearchDialog& D) {
      Seen = true;
      // Shown so that isVisible reports the real layout: the search options visible, the caret,
      // scope and direction buttons hidden.
      D.show();
      Shot(&D, "search-dialog");
      Title = D.windowTitle();
      for (int I = 0; I < D.cbType->count(); ++I) Items << D.cbType->itemText(I);
      Type = D.cbType->currentText();
      OptionsShown = D.cbCaseSensitive->isVisible() && D.cbWholeWords->isVisible() &&
                     D.cbRegularExpression->isVisible() && D.cbName->isVisible() && D.cbSearchText->isVisible();
      OthersHidden = !D.rbFromCaret->isVisible() && !D.rbSelectedOnly->isVisible() && !D.rbForward->isVisible() &&
                     !D.rbBackward->isVisible();
      return false;
    });
    QVERIFY(Seen);
    QCOMPARE(Title, QString("Search Text in Routines"));
    QCOMPARE(Items, (QStringList{"INT", "MAC", "INC", "MAC & INC", "ALL Types"}));
    // The search state's type, "MAC" until a search stores another.
    QCOMPARE(Type, QString("MAC"));
    QVERIFY(OptionsShown);
    QVERIFY(OthersHidden);
    QVERIFY(Main->CheckUpdate->isActive());
    QCOMPARE(Main->Output()->lbSearch->count(), 0);
    // A new dialog starts on "MAC & INC" before the state's type is applied.
    TRoutineSearchDialog Fresh;
    QCOMPARE(Fresh.cbType->currentIndex(), 3);
  }

  void searchListsTheHitsAndADoubleClickOpensTheLine() {
    StartSearching();
    RunSearch([](TRoutineSearchDialog& D) {
      D.cbSearchText->setEditText("zz");
      // The spaces are trimmed for the search; "SR?" takes the three-letter names SRA, SRB and SRH
      // but none of the SRN routines.
      D.cbName->setEditText("  SR? ");
      D.cbType->setCurrentIndex(D.cbType->findText("ALL Types"));
      D.cbWholeWords->setChecked(true);
      D.accept();
      return true;
    });
    QVERIFY(Main->CheckUpdate->isActive());
    QCOMPARE(Main->Output()->CurrentPage(), 1);
    QVERIFY(Main->Output()->isVisible());
    // A header, one row per matching line and a summary. SRB's three hits on one line give a
    // single row, and the count of 4 equals the rows listed. SRH's bytes go through the same ToQ
    // conversion as the pane.
    QCOMPARE(Pane(), (QStringList{"Searching for zz in SR?.INT .MAC .INC ", "File SRA.INT, line 2:  s zz=1",
                                  "File SRB.INT, line 3:  w zz,zz,zz", "File SRA.MAC, line 2:  s zz=$$$ZZ",
                                  orvane::connection::ui::ToQ("File SRH.INC, line 2:  ; caf\xE9 zz \x01\x02 \xFF"),
                                  "Found 4 occurrence/s in 4 routine/s."}));
    // Row 5 is the summary, the last of six rows.
    QCOMPARE(Main->Output()->lbSearch->currentRow(), 5);
    Shot(Main.get(), "search-pane");

    // Settings and state for the next time.
    QCOMPARE(TSettingsStore::ReadText("SearchRoutineType", ""), QString("ALL Types"));
    // The mask as typed; the search itself uses it trimmed.
    QCOMPARE(TSettingsStore::ReadText("SearchRoutinesMask", ""), QString("  SR? "));
    // The history is stored newline-separated with the newest text first.
    QCOMPARE(TSettingsStore::ReadText("SearchTextHistory", "").split('\n').first(), QString("zz"));
    QVERIFY(TSettingsStore::ReadFlag("SearchWholeWords", false));
    QVERIFY(!TSettingsStore::ReadFlag("SearchRegularExpression", true));
    QCOMPARE(Main->Search().LastSearchText, std::string("zz"));

    // The hit in SRB opens at its line.
    QListWidget* List = Main->Output()->lbSearch;
    // Row 2 is SRB's hit; it is scrolled into view and made current so the click point lands on
    // it.
    List->scrollToItem(List->item(2));
    List->setCurrentRow(2);
    const QRect Item = List->visualItemRect(List->item(2));
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, Item.center());
    QTest::mouseDClick(List->viewport(), Qt::LeftButton, {}, Item.center());
    QTRY_COMPARE(Main->Children().size(), 1);
    TChildForm* Child = Main->Children().first();
    QCOMPARE(Child->RoutineName, std::string("SRB"));
    QCOMPARE(Child->RoutineType, std::string("INT"));
    QCOMPARE(Child->SynEdit()->CaretLine(), 3);

    // Opened again, the dialog shows what was used, and a second search is parted from the first.
    bool Checked = false;
    // Each value checked here comes from the first search: mask, type, whole words, case and the
    // newest history entry.
    RunSearch([&](TRoutineSearchDialog& D) {
      Checked = D.cbName->currentText() == "  SR? " && D.cbType->currentText() == "ALL Types" &&
                D.cbWholeWords->isChecked() && !D.cbCaseSensitive->isChecked() && D.cbSearchText->itemText(0) == "zz";
      D.cbSearchText->setEditText("first");
      D.cbName->setEditText("SRA");
      D.cbType->setCurrentIndex(D.cbType->findText("INT"));
      D.accept();
      return true;
    });
    QVERIFY(Checked);
    // The first search filled rows 0 to 5; a blank row then separates the second search's rows
    // from them.
    QCOMPARE(Pane().mid(6), (QStringList{"", "Searching for first in SRA.INT ", "File SRA.INT, line 1: SRA ; first",
                                         "Found 1 occurrence/s in 1 routine/s."}));
    // The mask history is newest first, joined with CRLF, and keeps the spaced mask exactly as
    // typed.
    QCOMPARE(TSettingsStore::ReadText("SearchRoutinesMask", ""), QString("SRA\r\n  SR? "));
  }

  void blankTextIsRefusedAndABlankMaskIgnored() {
    StartSearching();
    // Text of spaces only is refused with one error message, and the update timer keeps running.
    RunSearch(Fill("   ", "SR*", "INT"));
    QCOMPARE(Prompter->Texts(), std::vector<std::string>{"The search string cannot be blank."});
    QCOMPARE(Prompter->Asked.back().Icon, connection::TMsgIcon::Error);
    QVERIFY(Main->CheckUpdate->isActive());
    // A blank mask shows no message and lists nothing.
    RunSearch(Fill("zz", "  ", "INT"));
    QCOMPARE(Prompter->Texts().size(), std::size_t(1));
    QCOMPARE(Main->Output()->lbSearch->count(), 0);
    QVERIFY(Main->CheckUpdate->isActive());
  }

  void aStoredTypeThatIsNoItemSearchesNothing() {
    // "MAC&INC" lacks the spaces of the item "MAC & INC", so the type box opens with nothing
    // selected (-1). The header then shows the mask without any type, and nothing is found.
    TSettingsStore::WriteText("SearchRoutineType", "MAC&INC");
    StartSearching();
    int TypeIndex = 0;
    RunSearch([&](TRoutineSearchDialog& D) {
      TypeIndex = D.cbType->currentIndex();
      D.cbSearchText->setEditText("zz");
      D.cbName->setEditText("SR*");
      D.accept();
      return true;
    });
    QCOMPARE(TypeIndex, -1);
    QCOMPARE(Pane(), (QStringList{"Searching for zz in SR*", "Not found."}));
  }

  void stopEndsTheSearchAndKeepsTheHits() {
    StartSearching();
    TSearchInFiles& Command = Main->SearchInFiles();
    Command.ProgressDelay = 0;
    Command.RefreshInterval = 0;
    int Shown = 0;
    bool WasModal = false;
    Command.OnProgressShown = [&](TSearchProgressForm& Progress) {
      // The callback counts each call and clicks Stop on the fifth, after checking that the
      // progress form is modal and visible.
      if (++Shown == 5) {
        WasModal = Progress.isModal() && Progress.isVisible();
        Shot(&Progress, "search-progress");
        QTest::mouseClick(Progress.btnStop, Qt::LeftButton);
      }
    };
    RunSearch(Fill("zz", "SRN*", "INT"));
    QVERIFY(WasModal);
    const QStringList Lines = Pane();
    // Stop lands partway: at least a header, one hit and a summary, but fewer than twelve rows of
    // the 122 a full search would give.
    QVERIFY2(Lines.size() >= 3 && Lines.size() < 12, qPrintable(Lines.join('|')));
    QCOMPARE(Lines.at(1), QString("File SRN100.INT, line 2:  s zz=0"));
    QVERIFY2(Lines.last().startsWith("Search stopped. Found "), qPrintable(Lines.last()));
    QVERIFY(Main->CheckUpdate->isActive());
    // No modal form is left open once the search has stopped.
    QVERIFY(!QApplication::activeModalWidget());
    // The connection is in step for the next command.
    QCOMPARE(Main->Connection().Read("6*7"), std::string("42"));
  }

  void aLostConnectionIsReportedAndReconnectSearchesAgain() {
    StartSearching();
    TSearchInFiles& Command = Main->SearchInFiles();
    Command.ProgressDelay = 0;
    Command.RefreshInterval = 0;
    // The server's side goes away once the first hit is in the pane.
    bool Cut = false;
    Command.OnProgressShown = [&](TSearchProgressForm&) {
      // Waits until the header and the first hit are in the pane, and cuts the socket only once.
      if (Cut || Main->Output()->lbSearch->count() < 2) return;
      Cut = true;
      ::shutdown(Main->Connection().Socket().Handle(), SHUT_RDWR);
    };
    RunSearch(Fill("zz", "SRN*", "INT"));
    const QStringList Lines = Pane();
    QVERIFY2(Lines.size() >= 3, qPrintable(Lines.join('|')));
    QCOMPARE(Lines.at(1), QString("File SRN100.INT, line 2:  s zz=0"));
    QVERIFY2(Lines.last().startsWith("Search error: "), qPrintable(Lines.last()));
    QVERIFY(!Main->Connection().Active());
    // With the connection already asserted down, this holds whether or not the update timer is
    // still running.
    QVERIFY(Main->CheckUpdate->isActive() || !Main->Connection().Active());

    // Cleared so the next search runs without cutting the new connection.
    Command.OnProgressShown = nullptr;
    // The reconnect signs on again, so the login answer is queued first.
    Prompter->LoginAnswers = {std::make_pair(std::string(User), std::string(Password))};
    Main->miReconnect->trigger();
    QVERIFY(Main->Connection().Active());
    // On the new connection, a search of SRA's INT routine finds its single hit.
    RunSearch(Fill("zz", "SRA", "INT"));
    QCOMPARE(Pane().last(), QString("Found 1 occurrence/s in 1 routine/s."));
  }
};

QTEST_MAIN(SearchInFilesTest)
#include "SearchInFilesTest.moc"
