#pragma once
// What the global editor's window tests do as a user would: type a reference and press Enter,
// click a node, read the tree. A test class derives from QObject and this, and sets Form.
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "global_editor/ui/TDropDownComboBox.h"
#include "global_editor/ui/TForm1.h"

namespace orvane::global_editor::tests {

class TForm1Driver {
 protected:
  std::unique_ptr<ui::TForm1> Form;

  void Enter(const QString& Text) {
    Form->cbGlobals->lineEdit()->setText(Text);
    QTest::keyClick(Form->cbGlobals->lineEdit(), Qt::Key_Return);
  }
  QTreeWidgetItem* Top(int Index = 0) { return Form->TreeView->topLevelItem(Index); }
  static QString Text(QTreeWidgetItem* Item) { return Item ? Item->text(0) : QString(); }
  void Click(QTreeWidgetItem* Item) {
    Form->TreeView->scrollToItem(Item);
    const QRect Rect = Form->TreeView->visualItemRect(Item);
    QTest::mouseClick(Form->TreeView->viewport(), Qt::LeftButton, {}, Rect.topLeft() + QPoint(8, Rect.height() / 2));
  }
  static QStringList Children(QTreeWidgetItem* Item) {
    QStringList Result;
    for (int I = 0; I < Item->childCount(); ++I) Result << Item->child(I)->text(0);
    return Result;
  }
};

}  // namespace orvane::global_editor::tests
