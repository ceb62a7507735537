// The import and export dialogs on their own: captions and items as the user sees them, the
// enabling rules of the save dialogs' panel, the wait window's Cancel and event pumping, the
// global format confirmation reading a file in each encoding, and the wizard's page flow.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "connection/ScriptedPrompter.h"
#include "connection/TZelvarConnect.h"
#include "interchange/ui/TExtSaveDialogs.h"
#include "interchange/ui/TImportGlobalsForm.h"
#include "interchange/ui/TOpenGlobalsForm.h"
#include "interchange/ui/TRouImportForm.h"
#include "interchange/ui/TWaitForm.h"
#include "routine_editor/dialogs/TSettingsStore.h"
#include "routines/TRoutineStore.h"

using namespace orvane;
using namespace orvane::interchange;
using namespace orvane::interchange::ui;

namespace {
// The whole list in combo order, so a comparison checks both the texts and their order.
QStringList Items(const QComboBox* Box) {
  QStringList Result;
  for (int I = 0; I < Box->count(); ++I) Result << Box->itemText(I);
  return Result;
}

// isVisibleTo judges visibility against Parent, so labels hidden inside the form are left out even
// before the form is shown.
QStringList LabelTexts(const QWidget* Parent) {
  QStringList Result;
  for (const QLabel* Label : Parent->findChildren<QLabel*>())
    if (Label->isVisibleTo(Parent)) Result << Label->text();
  return Result;
}

// Truncate replaces earlier contents, so a file written twice under the same name holds only the
// last bytes.
void WriteFile(const QString& Path, const QByteArray& Bytes) {
  QFile File(Path);
  QVERIFY(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
  File.write(Bytes);
}

// Two-byte little-endian length, then the record. For example, "Weekly" becomes 0x06 0x00 followed
// by its six bytes. Only the low 16 bits of the size are kept.
QByteArray Counted(const QByteArray& Record) {
  QByteArray Result;
  Result.append(static_cast<char>(Record.size() & 0xFF));
  Result.append(static_cast<char>((Record.size() >> 8) & 0xFF));
  return Result + Record;
}
}  // namespace

class InterchangeDialogsTest : public QObject {
  Q_OBJECT

 private:
  // One directory for the whole run. Path puts every test's files side by side in it.
  QTemporaryDir FDir;
  QString Path(const char* Name) const { return FDir.filePath(QLatin1String(Name)); }

 private slots:
  // Points the settings store at the temporary directory before any dialog is built, so no test
  // touches the user's settings.
  void initTestCase() {
    QVERIFY(FDir.isValid());
    routine_editor::TSettingsStore::SetUserDirectoryForTests(FDir.path());
  }

  void nameFiltersTranslateTheFilterStrings() {
    QCOMPARE(QtNameFilters(RoutineFileFilter),
             QStringList({"Routine Files (*.rou *.rtn *.rsa *.m)", "All Files (*)"}));
    QCOMPARE(QtNameFilters(GlobalFileFilter), QStringList({"Global Data Files (*.gsa *.go *.gbl)", "All Files (*)"}));
  }

  void routineSaveDialogPanelAndItsRules() {
    TRouSaveDialog Dialog;
    QCOMPARE(Items(Dialog.cbFormat), QStringList({"ANSI", "Cache", "MSM"}));
    QCOMPARE(Dialog.cbFormat->currentText(), QString("ANSI"));
    QCOMPARE(Dialog.rgHeader->title(), QString("Header:"));
    QCOMPARE(Dialog.rbUseHeader->text(), QString("Use header:"));
    QCOMPARE(Dialog.rbAutoLoad->text(), QString("Make autoload header"));
    QVERIFY(Dialog.rbUseHeader->isChecked());
    QCOMPARE(Dialog.Panel->height(), 150);
    QVERIFY(Dialog.Panel->findChildren<QLabel*>().value(0));
    QCOMPARE(Dialog.Panel->findChildren<QLabel*>().value(0)->text(), QString("Format:"));
    QCOMPARE(Dialog.nameFilters(), QtNameFilters(RoutineFileFilter));
    QCOMPARE(Dialog.acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(!Dialog.testOption(QFileDialog::DontConfirmOverwrite));
    QVERIFY(Dialog.defaultSuffix().isEmpty());
    // The panel sits inside the dialog, below its own controls.
    QVERIFY(Dialog.isAncestorOf(Dialog.Panel));

    // Checking autoload after picking Cache puts the format back to ANSI and disables the combo.
    // The header text typed before is kept.
    Dialog.cbFormat->setCurrentText("Cache");
    Dialog.edHeader->setText("my header");
    Dialog.rbAutoLoad->setChecked(true);
    QCOMPARE(Dialog.cbFormat->currentText(), QString("ANSI"));
    QVERIFY(!Dialog.cbFormat->isEnabled());
    QVERIFY(Dialog.edHeader->isReadOnly());
    // A read-only header takes the button colour as its background; when it is editable again it
    // gets back the normal base colour.
    QCOMPARE(Dialog.edHeader->palette().color(QPalette::Base), Dialog.palette().color(QPalette::Button));

    Dialog.rbUseHeader->setChecked(true);
    QVERIFY(Dialog.cbFormat->isEnabled());
    QVERIFY(!Dialog.edHeader->isReadOnly());
    QCOMPARE(Dialog.edHeader->palette().color(QPalette::Base), Dialog.palette().color(QPalette::Base));
    QCOMPARE(Dialog.cbFormat->currentText(), QString("ANSI"));  // the choice made for autoload stays

    // The properties come from the controls when the dialog closes.
    Dialog.cbFormat->setCurrentText("MSM");
    Dialog.rbAutoLoad->setChecked(true);
    Dialog.selectFile(Path("props.rou"));
    // Execute blocks in its own event loop, so the accept is queued with a zero timer to run
    // inside that loop.
    QTimer::singleShot(0, &Dialog, [&Dialog] { static_cast<QDialog&>(Dialog).accept(); });
    QVERIFY(Dialog.Execute());
    QCOMPARE(Dialog.Format(), std::string("ANSI"));
    QCOMPARE(Dialog.Header(), std::string("my header"));
    QVERIFY(Dialog.AutoLoad());
    QCOMPARE(Dialog.FileName(), Path("props.rou").toStdString());
  }

  // Unlike the routine dialog, autoload here neither locks the combo nor changes the chosen
  // format.
  void globalSaveDialogLeavesTheCombinationFree() {
    TGlbSaveDialog Dialog;
    QCOMPARE(Items(Dialog.cbFormat),
             QStringList({"Cache stream", "MSM stream", "Cache variable length", "MSM variable length"}));
    QCOMPARE(Dialog.cbFormat->currentText(), QString("Cache variable length"));
    QCOMPARE(Dialog.nameFilters(), QtNameFilters(GlobalFileFilter));
    QVERIFY(!Dialog.testOption(QFileDialog::DontConfirmOverwrite));
    Dialog.rbAutoLoad->setChecked(true);
    QVERIFY(Dialog.cbFormat->isEnabled());
    QVERIFY(!Dialog.edHeader->isReadOnly());
    QCOMPARE(Dialog.cbFormat->currentText(), QString("Cache variable length"));
    Dialog.selectFile(Path("g.gsa"));
    // A rejected dialog makes Execute return false.
    QTimer::singleShot(0, &Dialog, [&Dialog] { Dialog.reject(); });
    QVERIFY(!Dialog.Execute());
  }

  void saveDialogAsksBeforeOverwriting() {
    WriteFile(Path("exists.rou"), "old");
    TRouSaveDialog Dialog;
    Dialog.selectFile(Path("exists.rou"));
    bool Asked = false;
    // The outer timer accepts inside Execute. Because the file exists, accept opens the overwrite
    // box, which runs its own modal loop. The inner 50 ms timer fires inside that loop, records
    // whether a box is up, answers No, then queues a reject to leave Execute.
    QTimer::singleShot(0, &Dialog, [&] {
      // The confirmation comes up as a modal box over the dialog; say No and leave.
      QTimer::singleShot(50, &Dialog, [&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        Asked = Box != nullptr;
        if (Box) Box->button(QMessageBox::No)->click();
        QTimer::singleShot(0, &Dialog, [&Dialog] { Dialog.reject(); });
      });
      static_cast<QDialog&>(Dialog).accept();
    });
    QVERIFY(!Dialog.Execute());
    QVERIFY(Asked);
  }

  void waitWindowCaptionCancelAndEvents() {
    TWaitForm Wait;
    QCOMPARE(Wait.windowTitle(), QString("Data Transfer"));
    QVERIFY(Wait.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(Wait.btnCancel->text(), QString("&Cancel"));
    Wait.SetText("Exporting routine(s) to /tmp/x.rou");
    Wait.ShowTransfer();
    QVERIFY(Wait.isVisible());
    QCOMPARE(Wait.windowModality(), Qt::ApplicationModal);
    QCOMPARE(Wait.lbText->text(), QString("Exporting routine(s) to /tmp/x.rou"));
    QVERIFY(!Wait.Cancelled());

    // A transfer that only polls between items: the animation moves on and a click on Cancel
    // that arrives as an input event is seen at the next poll.
    const int FirstFrame = Wait.Animate->Frame();
    // The click arrives as an input event after 200 ms. The loop polls without Force, so events
    // run only when 15 ms have passed. The 5000 ms bound turns a lost Cancel into a failure
    // instead of a hang.
    QTimer::singleShot(200, &Wait, [&Wait] { QTest::mouseClick(Wait.btnCancel, Qt::LeftButton); });
    QElapsedTimer Clock;
    Clock.start();
    bool Stopped = false;
    while (Clock.elapsed() < 5000) {
      QThread::usleep(500);  // an item's work
      if (Wait.Poll()) {
        Stopped = true;
        break;
      }
    }
    QVERIFY(Stopped);
    // The animation timer only fires while Poll runs events, so a changed frame shows that the
    // polling let them through.
    QVERIFY(Wait.Animate->Frame() != FirstFrame);
    // Closing the window is a Cancel too while the transfer runs.
    Wait.ResetCancel();
    // The animation is still running, so closeEvent ignores the close and only sets the flag; the
    // window stays visible.
    Wait.close();
    QVERIFY(Wait.Cancelled());
    QVERIFY(Wait.isVisible());
    // Finish stops the animation. After that, a close would go through as usual.
    Wait.Finish();
    QVERIFY(!Wait.isVisible());
    QVERIFY(!Wait.Animate->Active());
  }

  void importGlobalsFormReadsTheChosenEncoding() {
    // A Caché stream file read as each of the four layouts.
    WriteFile(Path("cs.gsa"), "Nightly ; ~Format=5.S~\r\nOrvaneRE 2026-12-15 10:00\r\n^A\r\n1\r\n\r\n\r\n");
    TImportGlobalsForm Form;
    QCOMPARE(Form.windowTitle(), QString("Confirm Global Import Format"));
    QCOMPARE(Form.rgFormat->title(), QString("Select which format is used:"));
    QStringList Names;
    for (QRadioButton* Radio : Form.rbFormat) Names << Radio->text();
    QCOMPARE(Names, QStringList({"Cache Stream", "Cache Variable Length", "MSM Stream", "MSM Variable Length"}));
    // Cache variable length is the default until a file is chosen.
    QVERIFY(Form.rbFormat[1]->isChecked());
    QCOMPARE(Form.btnImport->text(), QString("Import"));
    QVERIFY(Form.btnImport->isDefault());
    QVERIFY(LabelTexts(&Form).contains("File was exported with header:"));
    QVERIFY(LabelTexts(&Form).contains("Exported by:"));
    QVERIFY(Form.edHeader->isReadOnly() && Form.edExportedBy->isReadOnly());

    Form.SetFileName(Path("cs.gsa").toStdString());
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    QCOMPARE(Form.Layout(), glCacheVariable);  // not detected: the user confirms
    Form.rbFormat[0]->click();
    QCOMPARE(Form.Layout(), glCacheStream);
    // Read as a Cache stream, the header is the first line with its format tag cut off, and the
    // second line is the exporter.
    QCOMPARE(Form.edHeader->text(), QString("Nightly ; "));
    QCOMPARE(Form.edExportedBy->text(), QString("OrvaneRE 2026-12-15 10:00"));
    Form.rbFormat[2]->click();
    // The MSM stream layout reads the same two lines the other way round.
    QCOMPARE(Form.edHeader->text(), QString("OrvaneRE 2026-12-15 10:00"));
    QCOMPARE(Form.edExportedBy->text(), QString("Nightly ; "));

    // An MSM variable length file.
    WriteFile(Path("mv.gbl"), Counted("OrvaneRE 2026-12-15 10:00~Format=6.V~") + Counted("Weekly") +
                                  Counted("^B") + Counted("2") + Counted("*") + Counted("*") + Counted("**") +
                                  Counted("**"));
    // Counted records: with the MSM variable length layout, the first record is the exporter (tag
    // removed) and the second is the header.
    Form.SetFileName(Path("mv.gbl").toStdString());
    Form.rbFormat[3]->click();
    QCOMPARE(Form.edHeader->text(), QString("Weekly"));
    QCOMPARE(Form.edExportedBy->text(), QString("OrvaneRE 2026-12-15 10:00"));
    Form.close();
  }

  void openGlobalsFormIsTheRoutineDialogReCaptioned() {
    connection::TZelvarConnect Connection;
    connection::TScriptedPrompter Prompter;
    routines::TRoutineStore Store(Connection, Prompter);
    TOpenGlobalsForm Form(Store);
    QCOMPARE(Form.windowTitle(), QString("Select Globals"));
    const QStringList Labels = LabelTexts(&Form);
    QVERIFY(Labels.contains("Available Globals:"));
    QVERIFY(Labels.contains("Global Name or Mask:"));
    QVERIFY(!Labels.contains("Routine Type:"));
    QVERIFY(!Form.cbType->isVisibleTo(&Form));
    QVERIFY(!Form.cbType->isEnabled());
    QCOMPARE(Form.lwNames->selectionMode(), QAbstractItemView::ExtendedSelection);
    // Without a server the list stays empty and the reason is shown; the dialog stays usable.
    Form.FillRoutineList();
    QCOMPARE(Form.lwNames->count(), 0);
    QCOMPARE(Prompter.Asked.size(), std::size_t(1));
    QVERIFY(Prompter.Asked[0].Text.rfind("Error occured while read global names.\r\n", 0) == 0);
    QVERIFY(!Form.Busy());
  }

  void wizardPageFlow() {
    // Four routines: BAD_X has a name the wizard rejects, while AAA, BBB and CCC have the types
    // INT, MAC and INC.
    WriteFile(Path("three.rou"),
              "Cache for Windows NT^^Monthly^~Format=Cache.S~\r\n%RO on 15 Dec 2026  10:00 AM\r\n"
              "AAA^INT^^66000,100^\r\nAAA ; a\r\n q\r\n\r\n"
              "BBB^MAC^^66000,100^\r\nBBB ; b\r\n\r\n"
              "BAD_X^INT^^66000,100^\r\n x\r\n\r\n"
              "CCC^INC^^66000,100^\r\n ;\r\n\r\n\r\n\r\n\r\n");
    connection::TZelvarConnect Connection;
    connection::TScriptedPrompter Prompter;
    // The main caption given here is expected later as the caption of the invalid-name error.
    TRouImportForm Wizard(Connection, Prompter, Path("three.rou").toStdString(), "Orvane Routine Editor @ x : USER");
    QCOMPARE(Wizard.windowTitle(), QString("Routine Import"));
    QCOMPARE(Wizard.btnBack->text(), QString("<< Back"));
    QCOMPARE(Wizard.btnNext->text(), QString("Next >>"));
    QCOMPARE(Wizard.btnClose->text(), QString("&Close"));
    QCOMPARE(Wizard.rgFormat->title(), QString("Select which routine format is used:"));
    QCOMPARE(Wizard.rgOverwrite->title(), QString("If this routine[s] already exists:"));
    QStringList Policies;
    for (QRadioButton* Radio : Wizard.rbOverwrite) Policies << Radio->text();
    QCOMPARE(Policies, QStringList({"Overwrite all", "Don't overwrite", "Ask about each to confirm"}));
    QVERIFY(Wizard.rbOverwrite[0]->isChecked());
    QCOMPARE(Wizard.cbCompile->text(), QString("Compile routine[s] after import"));
    QVERIFY(Wizard.cbCompile->isChecked());

    Wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Wizard));
    // Options: the tag chose Caché; its fields come from the two header lines.
    QCOMPARE(Wizard.PageIndex(), 0);
    QVERIFY(!Wizard.btnBack->isEnabled());
    QCOMPARE(Wizard.Layout(), rlCache);
    QCOMPARE(Wizard.edHeader->text(), QString("Monthly"));
    QCOMPARE(Wizard.edInfo->text(), QString("%RO on 15 Dec 2026  10:00 AM"));
    Wizard.rbFormat[0]->click();  // ANSI reads the same lines the other way round
    QCOMPARE(Wizard.edHeader->text(), QString("%RO on 15 Dec 2026  10:00 AM"));
    QCOMPARE(Wizard.edInfo->text(), QString("Cache for Windows NT^^Monthly^"));
    // Index 2 is Cache, which sets the layout back to the one the tag chose, so the list is read
    // as Cache.
    Wizard.rbFormat[2]->click();

    // List: every valid routine checked, the invalid name reported and left out.
    QTest::mouseClick(Wizard.btnNext, Qt::LeftButton);
    QCOMPARE(Wizard.PageIndex(), 1);
    QVERIFY(Wizard.btnBack->isEnabled());
    // If the check fails, the message shows the first prompt text, or "none" when there was no
    // prompt.
    QVERIFY2(Prompter.Texts() == std::vector<std::string>{"Routine \"BAD_X.INT\" is invalid name."},
             Prompter.Texts().empty() ? "none" : Prompter.Texts().front().c_str());
    QCOMPARE(Prompter.Asked[0].Caption, std::string("Orvane Routine Editor @ x : USER"));
    QCOMPARE(Prompter.Asked[0].Icon, connection::TMsgIcon::Error);
    // Each item is NAME.TYPE in file order, and the invalid routine is not in the list.
    QCOMPARE(Wizard.clbRoutines->CheckedItems(), QStringList({"AAA.INT", "BBB.MAC", "CCC.INC"}));
    // Three columns, each a third of the list wide.
    QCOMPARE(Wizard.clbRoutines->gridSize().width(), Wizard.clbRoutines->viewport()->width() / 3);
    QTest::mouseClick(Wizard.btnUncheckAll, Qt::LeftButton);
    QVERIFY(Wizard.clbRoutines->CheckedItems().isEmpty());
    QTest::mouseClick(Wizard.btnCheckAll, Qt::LeftButton);
    QCOMPARE(Wizard.clbRoutines->CheckedItems().size(), 3);

    // Back to Options and forward again rebuilds the same list.
    QTest::mouseClick(Wizard.btnBack, Qt::LeftButton);
    QCOMPARE(Wizard.PageIndex(), 0);
    QVERIFY(!Wizard.btnBack->isEnabled());
    QTest::mouseClick(Wizard.btnNext, Qt::LeftButton);
    // Three items, not six: going back and forward builds the list again instead of adding to it.
    QCOMPARE(Wizard.clbRoutines->count(), 3);

    // Nothing checked: the Result page with nothing done, and Close closes.
    QTest::mouseClick(Wizard.btnUncheckAll, Qt::LeftButton);
    QTest::mouseClick(Wizard.btnNext, Qt::LeftButton);
    // On the Result page both Back and Next are disabled, and the Close caption is back to
    // "&Close" because no import is running.
    QCOMPARE(Wizard.PageIndex(), 2);
    QVERIFY(!Wizard.btnBack->isEnabled());
    QVERIFY(!Wizard.btnNext->isEnabled());
    QCOMPARE(Wizard.LogText(), QString("All done."));
    QCOMPARE(Wizard.btnClose->text(), QString("&Close"));
    QVERIFY(Wizard.Finished());
    QTest::mouseClick(Wizard.btnClose, Qt::LeftButton);
    QVERIFY(!Wizard.isVisible());
  }

  void wizardShowsALostConnectionInTheLog() {
    // The tag selects ANSI. The routine line ONE has no type, and the list shows it as INT.
    WriteFile(Path("one.rou"), "9:05 14-Dec-2026~Format=ANSI.S~\r\nhdr\r\nONE\r\nONE ; x\r\n\r\n\r\n\r\n\r\n");
    connection::TZelvarConnect Connection;  // never connected
    connection::TScriptedPrompter Prompter;
    TRouImportForm Wizard(Connection, Prompter, Path("one.rou").toStdString(), "Main");
    Wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Wizard));
    QCOMPARE(Wizard.Layout(), rlANSI);
    QTest::mouseClick(Wizard.btnNext, Qt::LeftButton);
    QCOMPARE(Wizard.clbRoutines->CheckedItems(), QStringList({"ONE.INT"}));
    QTest::mouseClick(Wizard.btnNext, Qt::LeftButton);
    QCOMPARE(Wizard.PageIndex(), 2);
    QVERIFY(Wizard.Finished());
    QCOMPARE(Wizard.btnClose->text(), QString("&Close"));
    // A connection that was never opened fails the import. The error prompt uses the wizard's own
    // caption, not the "Main" caption given to the constructor, and the wizard still reaches the
    // Result page with a non-empty log.
    QCOMPARE(Prompter.Asked.size(), std::size_t(1));
    QVERIFY(Prompter.Asked[0].Text.rfind("Error occured on routine import.\r\n", 0) == 0);
    QCOMPARE(Prompter.Asked[0].Caption, std::string("Routine Import"));
    QVERIFY(!Wizard.LogText().isEmpty());
  }
};

// Builds the application object and runs initTestCase and then each private slot in turn.
QTEST_MAIN(InterchangeDialogsTest)
#include "InterchangeDialogsTest.moc"
