// Shows each import and export window with sample contents and saves a picture of it, for
// looking at them by eye (run under a real X server such as Xvfb):
//   interchange_screens OUTPUT_DIR
// Pictures: the two save dialogs, the wait window, the global format confirmation, the three
// pages of the routine import wizard, and the Select Globals dialog.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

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
using namespace orvane::interchange::ui;

namespace {
// The output directory from the command line, read by Shoot.
QString Out;

// Waits 300 ms after exposure so layouts and timers settle before the grab. A failed save only
// warns, and the other pictures are still taken.
void Shoot(QWidget& Window, const char* Name) {
  Window.show();
  (void)QTest::qWaitForWindowExposed(&Window);
  QTest::qWait(300);
  const QString File = QDir(Out).filePath(QLatin1String(Name) + QStringLiteral(".png"));
  if (!Window.grab().save(File)) qWarning("cannot save %s", qPrintable(File));
}

// A file that cannot be opened is skipped without a message, and the window then shows what it
// makes of a missing file.
void Write(const QString& Path, const QByteArray& Bytes) {
  QFile File(Path);
  if (File.open(QIODevice::WriteOnly)) File.write(Bytes);
}
}  // namespace

int main(int argc, char* argv[]) {
  QApplication App(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Orvane Routine Editor"));
  // Exits with code 2 when no output directory is given.
  if (argc < 2) return 2;
  Out = QString::fromLocal8Bit(argv[1]);
  QTemporaryDir Temp;
  // Settings go into the temporary directory, so the dialogs read and write no real user settings.
  routine_editor::TSettingsStore::SetUserDirectoryForTests(Temp.path());

  {
    TRouSaveDialog Dialog;
    Dialog.setDirectory(Temp.path());
    Dialog.edHeader->setText("Release 4.2 routines");
    Shoot(Dialog, "rou-save");
    Dialog.rbAutoLoad->setChecked(true);
    Shoot(Dialog, "rou-save-autoload");
  }
  {
    TGlbSaveDialog Dialog;
    Dialog.setDirectory(Temp.path());
    Shoot(Dialog, "glb-save");
  }
  {
    TWaitForm Wait;
    Wait.SetText(QStringLiteral("Exporting global(s) to /home/dev/export/patients.gsa"));
    Wait.SetProgress(QStringLiteral("120000 nodes - ^PATIENT"));
    Wait.ShowTransfer();
    // The window's events only run through Poll, so these forced polls over about 350 ms let the
    // animation advance a few frames. The picture then shows the sheet partway through its flight.
    for (int I = 0; I < 5; ++I) {
      QTest::qWait(70);
      Wait.Poll(true);
    }
    Shoot(Wait, "wait");
    Wait.Finish();
  }
  const QString Globals = QDir(Temp.path()).filePath("g.gsa");
  Write(Globals, "Nightly copy ; ~Format=5.S~\r\nOrvaneRE 2026-12-15 10:00:00\r\n^A\r\n1\r\n\r\n\r\n");
  {
    TImportGlobalsForm Form;
    Form.SetFileName(Globals.toStdString());
    Form.SetLayout(interchange::glCacheStream);
    Shoot(Form, "import-globals");
  }
  const QString Routines = QDir(Temp.path()).filePath("r.rou");
  // A header line pair followed by 23 routines. Every fourth one (4, 8, 12, 16, 20) is MAC and the
  // other 18 are INT, which gives the list page enough items to fill its three columns.
  QByteArray File = "Cache for Windows NT^^Monthly release^~Format=Cache.S~\r\n%RO on 15 Dec 2026  10:00 AM\r\n";
  for (int I = 1; I <= 23; ++I)
    File += "ROU" + QByteArray::number(I) + (I % 4 == 0 ? "^MAC^^66000,100^\r\n" : "^INT^^66000,100^\r\n") +
            " q\r\n\r\n";
  Write(Routines, File + "\r\n\r\n\r\n");
  {
    connection::TZelvarConnect Connection;
    connection::TScriptedPrompter Prompter;
    TRouImportForm Wizard(Connection, Prompter, Routines.toStdString(), "Orvane Routine Editor");
    Shoot(Wizard, "wizard-options");
    Wizard.btnNext->click();
    // Unchecks one item, so the list picture shows both states. The count guard keeps a short list
    // from being indexed past its end.
    if (Wizard.clbRoutines->count() > 2) Wizard.clbRoutines->item(2)->setCheckState(Qt::Unchecked);
    Shoot(Wizard, "wizard-list");
    // With nothing checked, Next goes to the Result page without importing anything, so no server
    // is needed.
    Wizard.btnUncheckAll->click();
    Wizard.btnNext->click();
    Shoot(Wizard, "wizard-result");
  }
  {
    connection::TZelvarConnect Connection;
    connection::TScriptedPrompter Prompter;
    routines::TRoutineStore Store(Connection, Prompter);
    TOpenGlobalsForm Form(Store);
    Form.Timer1->setInterval(3600 * 1000);  // no server: no list
    Shoot(Form, "select-globals");
  }
  return 0;
}
