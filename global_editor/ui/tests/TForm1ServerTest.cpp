// The main window on the real connection against a real `zelvar serve`, driven as a user would.
#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "connection/ScriptedPrompter.h"
#include "connection/SignOn.h"
#include "connection/TZelvarConnect.h"
#include "global_editor/Geutils.h"
#include "global_editor/TZelvarGEServer.h"
#include "global_editor/tests/ZelvarProcess.h"
#include "global_editor/ui/TDropDownComboBox.h"
#include "global_editor/ui/TForm1.h"
#include "mvalues/TMList.h"

using namespace orvane;
using namespace orvane::global_editor;

class TForm1ServerTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir FSettingsDir;
  std::unique_ptr<testing::TZelvarProcess> Process;
  std::unique_ptr<connection::TZelvarConnect> Connection;
  std::unique_ptr<TZelvarGEServer> Server;
  std::unique_ptr<connection::TScriptedPrompter> Prompter;
  std::unique_ptr<ui::TForm1> Form;

  void Enter(const QString& Text) {
    Form->cbGlobals->lineEdit()->setText(Text);
    QTest::keyClick(Form->cbGlobals->lineEdit(), Qt::Key_Return);
  }
  QTreeWidgetItem* Top(int Index = 0) { return Form->TreeView->topLevelItem(Index); }
  void Click(QTreeWidgetItem* Item) {
    Form->TreeView->scrollToItem(Item);
    const QRect Rect = Form->TreeView->visualItemRect(Item);
    QTest::mouseClick(Form->TreeView->viewport(), Qt::LeftButton, {}, Rect.topLeft() + QPoint(8, Rect.height() / 2));
  }
  QStringList Children(QTreeWidgetItem* Item) {
    QStringList Result;
    for (int I = 0; I < Item->childCount(); ++I) Result << Item->child(I)->text(0);
    return Result;
  }
  void Set(const std::string& Reference, const std::string& Value) { Connection->Write(Reference, Value); }
  std::string Get(const std::string& Expression) { return Connection->Read(Expression); }

 private slots:
  void initTestCase() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FSettingsDir.path());
    Process = std::make_unique<testing::TZelvarProcess>(ZELVAR_PROGRAM);
    if (Process->Port() == 0) QSKIP(Process->Error().c_str());
  }

  void cleanupTestCase() { Process.reset(); }

  void init() {
    Times = 40;
    MaxLen = 200;
    Connection = std::make_unique<connection::TZelvarConnect>();
    Connection->SetHost("127.0.0.1");
    Connection->SetServerPort(Process->Port());
    Connection->SetNameSpace("USER");
    Connection->SetActive(true);
    QVERIFY(Connection->Active());
    Connection->Execute("zn \"USER\"");
    QVERIFY(connection::DatabaseSignOnWith(*Connection, testing::TZelvarProcess::UserName,
                                           testing::TZelvarProcess::Password));
    Connection->Execute("k ^ZGW");
    Set("^ZGW(1)", "one");
    Set("^ZGW(1,\"x\")", "deep");
    Set("^ZGW(2)", "two");
    Set("^ZGW(3)", mvalues::TMList().lb({"a", 2}));
    Server = std::make_unique<TZelvarGEServer>(*Connection);
    Prompter = std::make_unique<connection::TScriptedPrompter>();
    Form = std::make_unique<ui::TForm1>(*Server, *Prompter);
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
  }

  void cleanup() {
    Form.reset();
    Server.reset();
    if (Connection && Connection->Active()) Connection->SetActive(false);
    Connection.reset();
  }

  void navigationExpansionAndViews() {
    Enter("^ZGW");
    QCOMPARE(Top()->text(0), QString("^ZGW"));
    QCOMPARE(Top()->childCount(), 3);
    QCOMPARE(Top()->child(0)->text(0), QString("^ZGW(\"1\")=one"));
    Form->TreeView->expandItem(Top()->child(0));
    QCOMPARE(Children(Top()->child(0)), QStringList({"^ZGW(\"1\",\"x\")=deep"}));
    Click(Top()->child(2));
    QCOMPARE(Form->cbGlobals->currentText(), QString("^ZGW(\"3\")"));
    QCOMPARE(Form->memoList->toPlainText(), QString("$LB(\"a\",2)"));
    QVERIFY(Prompter->Exceptions.empty());
  }

  void fetchNext() {
    Times = 1;
    Enter("^ZGW");
    QCOMPARE(Top()->childCount(), 3);
    QCOMPARE(Top()->child(2)->text(0), QString("..."));
    Click(Top()->child(0));
    Form->miFetchNext->trigger();
    QCOMPARE(Top()->childCount(), 3);
    QCOMPARE(Top()->child(2)->text(0), QString("^ZGW(\"3\")=") + QChar(0x25AF) + QChar(0x25AF) + "a" +
                                           QChar(0x25AF) + QChar(0x25AF) + QChar(0x25AF));
  }

  void patternSearch() {
    Enter("^ZGW(*,\"x\")");
    QCOMPARE(Form->TreeView->topLevelItemCount(), 1);
    QCOMPARE(Top()->child(0)->child(0)->text(0), QString("^ZGW(\"1\",\"x\")=deep"));
  }

  void writeOnBothPages() {
    Enter("^ZGW");
    Click(Top()->child(1));
    Form->memoString->setPlainText("\"new\"_$C(0,255)");
    Form->miWriteData->trigger();
    QCOMPARE(Get("^ZGW(2)"), std::string("new\0\xff", 5));
    Form->PageControl1->setCurrentWidget(Form->memoList);
    Form->memoList->setPlainText("$LB(\"b\",3)");
    Form->sbWriteClick();
    QCOMPARE(Get("^ZGW(2)"), mvalues::TMList().lb({"b", 3}));
    QCOMPARE(Form->memoList->toPlainText(), QString("$LB(\"b\",3)"));
    QVERIFY(Prompter->Asked.empty());
    Form->memoList->setPlainText("$LB(\"b\" k ^ZGW");
    Form->sbWriteClick();
    Form->memoList->setPlainText("\"b\" k ^ZGW");
    Form->sbWriteClick();
    QCOMPARE(Prompter->Asked.size(), std::size_t(2));
    QCOMPARE(Get("$D(^ZGW(1))"), std::string("11"));
    QCOMPARE(Get("^ZGW(2)"), mvalues::TMList().lb({"b", 3}));
  }

  void killMovesTheSelection() {
    Enter("^ZGW");
    Click(Top()->child(0));
    Form->miKillData->trigger();
    QCOMPARE(Get("$D(^ZGW(1))"), std::string("0"));
    QCOMPARE(Top()->childCount(), 2);
    QCOMPARE(Form->cbGlobals->currentText(), QString("^ZGW(\"2\")"));
    Click(Top()->child(1));
    Form->sbKillClick();
    QCOMPARE(Form->TreeView->currentItem(), Top()->child(0));
    Form->sbKillClick();
    QCOMPARE(Form->TreeView->currentItem(), Top());
    QCOMPARE(Get("$D(^ZGW)"), std::string("0"));
  }

  void namespaceSwitchAndReload() {
    QTRY_VERIFY(Form->cbDatabases->count() >= 2);
    QCOMPARE(Form->cbDatabases->currentText(), QString("USER"));
    Enter("^ZGW");
    Form->cbDatabases->setCurrentIndex(Form->cbDatabases->findText("%SYS"));
    QCOMPARE(Get("$znspace"), std::string("%SYS"));
    QCOMPARE(Form->TreeView->topLevelItemCount(), 1);
    Form->miReload->trigger();
    QCOMPARE(Form->TreeView->topLevelItemCount(), 0);
    Form->cbDatabases->setCurrentIndex(Form->cbDatabases->findText("USER"));
    Form->sbReloadClick();
    QCOMPARE(Top()->childCount(), 3);
  }
};

QTEST_MAIN(TForm1ServerTest)
#include "TForm1ServerTest.moc"
