/*
 * Drives the connection dialogs through Qt Test, with user settings redirected into a temporary
 * directory: the profile list form and its add, edit and delete buttons, the profile edit form,
 * the login dialog and the Qt-based prompter. Every test starts from an empty profile store. For
 * the list form, a scripted prompter records each question and returns queued answers instead of
 * showing message boxes, and the form's EditConnection callback takes the place of the edit
 * dialog. Each test then checks both the widgets and the stored profiles, so a change in either
 * the form or the store layer shows up here.
 */
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "connection/ConnectionStore.h"
#include "connection/ScriptedPrompter.h"
#include "connection/ui/TConnectForm.h"
#include "connection/ui/TEditConnectionForm.h"
#include "connection/ui/TLoginDialog.h"
#include "connection/ui/TQtPrompter.h"

using namespace orvane::connection;
using namespace orvane::connection::ui;

class ConnectDialogsTest : public QObject {
  Q_OBJECT

 private:
  // Lives as long as the test object, so the redirected settings paths stay valid for every test
  // function.
  QTemporaryDir FSettingsDir;

  // Fills the first five fields of TConnection in the order name, host, address, port, database;
  // later fields such as RequestTimeOut and UseTls keep their defaults.
  static TConnection Profile(const char* Name, const char* Host, const char* Address, const char* Port,
                             const char* Db) {
    return TConnection{Name, Host, Address, Port, Db};
  }
  static void ClearProfiles() {
    // Names are collected first and deleted afterwards, so the store is never changed while it is
    // being listed.
    std::vector<std::string> Names;
    ListConnections(Names);
    for (const auto& N : Names) DeleteConnection(N);
  }

 private slots:
  void initTestCase() {
    // Never the real user's settings.
    QVERIFY(FSettingsDir.isValid());
    // Both formats are redirected, so the store lands in the temporary directory whichever format
    // it uses; QSettings objects created before this call would not see the new path.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FSettingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FSettingsDir.path());
  }
  // Runs before each test function, so no test depends on profiles left over from another.
  void init() { ClearProfiles(); }

  // The host column falls back to the address when the host is empty, the third column shows the
  // database, and GetConnection returns whichever row is current.
  void listShowsProfilesAndSelectsTheFirst() {
    SaveConnection(Profile("Local", "", "127.0.0.1", "5001", "USER"));
    SaveConnection(Profile("Remote", "m.example", "10.0.0.2", "1972", "SAMPLES"));
    TScriptedPrompter Prompter;
    TConnectForm Form(Prompter);
    Form.LoadList();
    QCOMPARE(Form.lwConnections->topLevelItemCount(), 2);
    QTreeWidgetItem* Local = Form.lwConnections->findItems("Local", Qt::MatchExactly, 0).value(0);
    QVERIFY(Local);
    QCOMPARE(Local->text(1), QString("127.0.0.1"));  // no host: the address
    QCOMPARE(Local->text(2), QString("USER"));
    QTreeWidgetItem* Remote = Form.lwConnections->findItems("Remote", Qt::MatchExactly, 0).value(0);
    QCOMPARE(Remote->text(1), QString("m.example"));
    QCOMPARE(Form.lwConnections->currentItem(), Form.lwConnections->topLevelItem(0));
    TConnection Got;
    QVERIFY(Form.GetConnection(Got));
    QCOMPARE(QString::fromStdString(Got.Name), Form.lwConnections->topLevelItem(0)->text(0));
    Form.lwConnections->setCurrentItem(Remote);
    QVERIFY(Form.GetConnection(Got));
    QCOMPARE(Got.Port, std::string("1972"));
    QCOMPARE(Got.Address, std::string("10.0.0.2"));
  }

  void noProfileMeansNoConnection() {
    TScriptedPrompter Prompter;
    TConnectForm Form(Prompter);
    Form.LoadList();
    TConnection Got;
    // An empty store gives no current row, so GetConnection reports failure instead of returning
    // an empty profile.
    QVERIFY(!Form.GetConnection(Got));
  }

  // The first callback answers with the existing name "Local", so the form shows one
  // duplicate-name message and calls the callback again with the values just entered (host "dup").
  // The second call only renames the profile to "Second", so the stored profile keeps host "dup"
  // and the list grows to two rows.
  void addingADuplicateNameAsksAgainWithTheEnteredValues() {
    SaveConnection(Profile("Local", "", "127.0.0.1", "5001", "USER"));
    TScriptedPrompter Prompter;
    TConnectForm Form(Prompter);
    Form.LoadList();
    std::vector<TConnection> Seen;
    int Calls = 0;
    Form.EditConnection = [&](TConnection& C, bool ReadOnly) {
      Seen.push_back(C);
      // Adding passes ReadOnly false; returning false here would end the add loop without storing
      // anything.
      if (ReadOnly) return false;
      if (++Calls == 1) C = Profile("Local", "dup", "", "1", "X");
      else C.Name = "Second";
      return true;
    };
    Form.btnAddClick();
    QCOMPARE(Calls, 2);
    QCOMPARE(Seen.at(1).Host, std::string("dup"));  // the values typed before stay for correction
    QCOMPARE(Prompter.Asked.size(), size_t(1));
    QCOMPARE(Prompter.Asked[0].Text, std::string("This connection name already exist. Change name."));
    QCOMPARE(Prompter.Asked[0].Caption, std::string("Select Connection"));
    TConnection Stored;
    QVERIFY(LoadConnection("Second", Stored));
    QCOMPARE(Stored.Host, std::string("dup"));
    QCOMPARE(Form.lwConnections->topLevelItemCount(), 2);
  }

  // The name "a/b" is rejected by the store. The form reports this through exactly one prompter
  // message, and neither the list nor the store gains an entry. The callback returns false on any
  // later call, so the add loop ends.
  void addingANameTheStoreCannotHoldIsRefused() {
    TScriptedPrompter Prompter;
    TConnectForm Form(Prompter);
    Form.LoadList();
    int Calls = 0;
    Form.EditConnection = [&](TConnection& C, bool) {
      if (++Calls > 1) return false;
      C = Profile("a/b", "h", "", "1", "USER");
      return true;
    };
    Form.btnAddClick();
    QCOMPARE(Prompter.Asked.size(), size_t(1));
    QCOMPARE(Form.lwConnections->topLevelItemCount(), 0);
    std::vector<std::string> Names;
    ListConnections(Names);
    QVERIFY(Names.empty());
  }

  // Editing passes a read-only name. The form stores the other fields under the original key, so
  // "Local" changes and no "Renamed" profile appears, and the row's host and database columns
  // refresh.
  void editKeepsTheNameAndStoresTheRest() {
    SaveConnection(Profile("Local", "", "127.0.0.1", "5001", "USER"));
    TScriptedPrompter Prompter;
    TConnectForm Form(Prompter);
    Form.LoadList();
    bool NameReadOnly = false;
    Form.EditConnection = [&](TConnection& C, bool ReadOnly) {
      NameReadOnly = ReadOnly;
      C.Name = "Renamed";  // ignored: the name is read-only
      C.Host = "newhost";
      C.Database = "SAMPLES";
      return true;
    };
    Form.btnEditClick();
    QVERIFY(NameReadOnly);
    TConnection Stored;
    QVERIFY(LoadConnection("Local", Stored));
    QCOMPARE(Stored.Host, std::string("newhost"));
    QCOMPARE(Stored.Database, std::string("SAMPLES"));
    QVERIFY(!LoadConnection("Renamed", Stored));
    QCOMPARE(Form.lwConnections->topLevelItem(0)->text(1), QString("newhost"));
    QCOMPARE(Form.lwConnections->topLevelItem(0)->text(2), QString("SAMPLES"));
  }

  void deleteAsksFirst() {
    SaveConnection(Profile("Local", "", "127.0.0.1", "5001", "USER"));
    TScriptedPrompter Prompter;
    TConnectForm Form(Prompter);
    Form.LoadList();
    // Answers are used in order: the first confirmation gets No and leaves the profile in place,
    // the second gets Yes and removes it.
    Prompter.Answers = {TMsgResult::No, TMsgResult::Yes};
    Form.btnDeleteClick();
    QCOMPARE(Form.lwConnections->topLevelItemCount(), 1);
    TConnection Stored;
    QVERIFY(LoadConnection("Local", Stored));
    Form.btnDeleteClick();
    QCOMPARE(Form.lwConnections->topLevelItemCount(), 0);
    QVERIFY(!LoadConnection("Local", Stored));
    QCOMPARE(Prompter.Asked.size(), size_t(2));
    // The confirmation puts the quoted profile name on a second line and offers Yes/No buttons.
    QCOMPARE(Prompter.Asked[0].Text, std::string("Are you sure delete connection\n'Local'?"));
    QCOMPARE(Prompter.Asked[0].Caption, std::string("Confirm Connection Delete"));
    QVERIFY(Prompter.Asked[0].Buttons == TMsgButtons::YesNo);
  }

  // Calls no LoadList: showing the form fills the list, as topLevelItem(0) shows. The single click
  // makes the row current before the double click accepts the dialog.
  void doubleClickOnARowAccepts() {
    SaveConnection(Profile("Local", "", "127.0.0.1", "5001", "USER"));
    TScriptedPrompter Prompter;
    TConnectForm Form(Prompter);
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    QTreeWidgetItem* Row = Form.lwConnections->topLevelItem(0);
    QVERIFY(Row);
    const QRect Rect = Form.lwConnections->visualItemRect(Row);
    QTest::mouseClick(Form.lwConnections->viewport(), Qt::LeftButton, {}, Rect.center());
    QTest::mouseDClick(Form.lwConnections->viewport(), Qt::LeftButton, {}, Rect.center());
    QCOMPARE(Form.result(), int(QDialog::Accepted));
  }

  // A new form defaults the port to 5001 and focuses the name. A form opened on an existing
  // profile with its name read-only shows that profile's port and starts focus on the address.
  void editFormDefaultsThePort() {
    TEditConnectionForm Empty;
    Empty.show();
    QCOMPARE(Empty.edtPort->text(), QString("5001"));
    QCOMPARE(Empty.focusWidget(), static_cast<QWidget*>(Empty.edtName));
    TEditConnectionForm Existing;
    Existing.SetConnection(Profile("Local", "h", "a", "1972", "USER"));
    Existing.SetNameReadOnly(true);
    Existing.show();
    QCOMPARE(Existing.edtPort->text(), QString("1972"));
    QVERIFY(Existing.edtName->isReadOnly());
    QCOMPARE(Existing.focusWidget(), static_cast<QWidget*>(Existing.edtAddress));
    const TConnection Back = Existing.Connection();
    QCOMPARE(Back.Address, std::string("a"));
    QCOMPARE(Back.Host, std::string("h"));
  }

  // The preselection is set before show and picks "Gamma" among three profiles. A name missing
  // from the store falls back to the first row.
  void reconnectPreselectsTheProfileInUse() {
    SaveConnection(Profile("Alpha", "a", "", "5001", "USER"));
    SaveConnection(Profile("Beta", "b", "", "5001", "USER"));
    SaveConnection(Profile("Gamma", "g", "", "5001", "USER"));
    TScriptedPrompter Prompter;
    TConnectForm Form(Prompter);
    Form.SetPreselected("Gamma");
    Form.show();
    TConnection Got;
    QVERIFY(Form.GetConnection(Got));
    QCOMPARE(Got.Name, std::string("Gamma"));
    // A profile deleted meanwhile: the first one, as without a preselection.
    TConnectForm Other(Prompter);
    Other.SetPreselected("Deleted");
    Other.LoadList();
    QVERIFY(Other.GetConnection(Got));
    QCOMPARE(QString::fromStdString(Got.Name), Other.lwConnections->topLevelItem(0)->text(0));
  }

  void editStoresTheRequestTimeOut() {
    SaveConnection(Profile("Slow", "h", "", "1972", "USER"));
    TScriptedPrompter Prompter;
    TConnectForm Form(Prompter);
    Form.LoadList();
    Form.EditConnection = [](TConnection& C, bool) {
      C.RequestTimeOut = "45";
      return true;
    };
    Form.btnEditClick();
    TConnection Stored;
    QVERIFY(LoadConnection("Slow", Stored));
    QCOMPARE(Stored.RequestTimeOut, std::string("45"));
    // The edit form shows the stored time-out as text and trims surrounding spaces when reading it
    // back, so " 0 " becomes "0".
    TEditConnectionForm Edit;
    Edit.SetConnection(Stored);
    QCOMPARE(Edit.edtTimeOut->text(), QString("45"));
    Edit.edtTimeOut->setText(" 0 ");
    QCOMPARE(Edit.Connection().RequestTimeOut, std::string("0"));
  }

  void editShowsAndStoresUseTls() {
    TEditConnectionForm Edit;
    Edit.SetConnection(Profile("Plain", "h", "", "5001", "USER"));
    // Off by default; the CA file only counts with TLS on.
    QVERIFY(!Edit.chkUseTls->isChecked());
    QVERIFY(!Edit.edtTlsCaFile->isEnabled());
    Edit.chkUseTls->click();
    QVERIFY(Edit.chkUseTls->isChecked());
    QVERIFY(Edit.edtTlsCaFile->isEnabled());
    Edit.edtTlsCaFile->setText(" /tmp/ca.pem ");
    const TConnection C = Edit.Connection();
    QVERIFY(C.UseTls);
    QCOMPARE(C.TlsCaFile, std::string("/tmp/ca.pem"));

    SaveConnection(Profile("Remote", "h", "", "5001", "USER"));
    TScriptedPrompter Prompter;
    TConnectForm Form(Prompter);
    Form.LoadList();
    Form.EditConnection = [&](TConnection& Edited, bool) {
      Edited.UseTls = C.UseTls;
      Edited.TlsCaFile = C.TlsCaFile;
      return true;
    };
    Form.btnEditClick();
    TConnection Stored;
    QVERIFY(LoadConnection("Remote", Stored));
    QVERIFY(Stored.UseTls);
    QCOMPARE(Stored.TlsCaFile, std::string("/tmp/ca.pem"));
    TEditConnectionForm Again;
    Again.SetConnection(Stored);
    QVERIFY(Again.chkUseTls->isChecked());
    QCOMPARE(Again.edtTlsCaFile->text(), QString("/tmp/ca.pem"));
  }

  // Each case queues a zero-delay timer, which fires once the modal box runs its own event loop.
  // The timer finds the box, checks the box named cbDontAskAgain, ticks it when asked and presses
  // the chosen button. With a tick and Yes the call returns Yes with Checked true; without a tick
  // and with No it returns No with Checked false.
  void questionWithDontAskAgainBox() {
    TQtPrompter Prompter;
    const struct {
      bool Tick;
      QMessageBox::StandardButton Press;
      TMsgResult Result;
    } Cases[] = {{true, QMessageBox::Yes, TMsgResult::Yes}, {false, QMessageBox::No, TMsgResult::No}};
    for (const auto& C : Cases) {
      QString Text;
      QTimer::singleShot(0, [&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(Box);
        Text = Box->text();
        auto* Check = Box->findChild<QCheckBox*>("cbDontAskAgain");
        QVERIFY(Check);
        QCOMPARE(Check->text(), QString("Don't ask again"));
        if (C.Tick) QTest::mouseClick(Check, Qt::LeftButton);
        QTest::mouseClick(Box->button(C.Press), Qt::LeftButton);
      });
      bool Checked = false;
      const TMsgResult Result = Prompter.MessageWithCheck("Routine A.INT has been changed.\nReload from database?",
                                                          "Test", TMsgIcon::Question, TMsgButtons::YesNo,
                                                          "Don't ask again", Checked);
      QCOMPARE(Result, C.Result);
      QCOMPARE(Checked, C.Tick);
      QCOMPARE(Text, QString("Routine A.INT has been changed.\nReload from database?"));
    }
  }

  // With only a database set, focus starts on the user name. With a user name already given, focus
  // goes to the password. Password() returns the typed and the inserted text joined, and
  // ClearPassword empties it.
  void loginDialogMasksAndFocuses() {
    TLoginDialog Fresh;
    Fresh.SetDatabase("USER");
    Fresh.show();
    QCOMPARE(Fresh.windowTitle(), QString("Database Login"));
    QCOMPARE(Fresh.DatabaseLabel()->text(), QString("USER"));
    QCOMPARE(Fresh.PasswordEdit()->echoMode(), QLineEdit::Password);
    QCOMPARE(Fresh.focusWidget(), static_cast<QWidget*>(Fresh.UserNameEdit()));
    TLoginDialog Again;
    Again.SetUserName("dev");
    Again.show();
    QCOMPARE(Again.focusWidget(), static_cast<QWidget*>(Again.PasswordEdit()));
    QTest::keyClicks(Again.PasswordEdit(), "s");
    Again.PasswordEdit()->insert(QString::fromLatin1("\xe9" "cret"));
    QCOMPARE(Again.Password(), std::string("s\xe9" "cret"));
    Again.ClearPassword();
    QCOMPARE(Again.Password(), std::string());
  }
};

// The class is declared in this .cpp file with Q_OBJECT, so the moc output must be included here
// for its slots to be registered.
QTEST_MAIN(ConnectDialogsTest)
#include "ConnectDialogsTest.moc"
