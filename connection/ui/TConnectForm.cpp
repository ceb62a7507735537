#include "connection/ui/TConnectForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <vector>

#include "connection/ConnectionStore.h"
#include "connection/ui/Latin1.h"
#include "connection/ui/TEditConnectionForm.h"

namespace orvane::connection::ui {

namespace {

// A row owns its profile record: it goes when the row goes.
class TConnectionItem : public QTreeWidgetItem {
 public:
  explicit TConnectionItem(const TConnection& Connection) : Record(Connection) {}
  TConnection Record;
};

// The picture on the left: a server with a plug, drawn rather than shipped.
QPixmap ServerPicture() {
  QPixmap Picture(64, 96);
  Picture.fill(Qt::transparent);
  QPainter P(&Picture);
  P.setRenderHint(QPainter::Antialiasing);
  for (int I = 0; I < 3; ++I) {
    const QRectF Box(8, 10 + I * 24, 48, 20);
    P.setPen(QPen(QColor(60, 70, 90), 1.5));
    P.setBrush(QColor(170, 185, 210));
    P.drawRoundedRect(Box, 3, 3);
    P.setBrush(I == 0 ? QColor(60, 200, 90) : QColor(90, 100, 120));
    P.drawEllipse(QPointF(Box.right() - 8, Box.center().y()), 3, 3);
    P.setPen(QPen(QColor(90, 100, 120), 2));
    P.drawLine(QPointF(Box.left() + 6, Box.center().y()), QPointF(Box.left() + 26, Box.center().y()));
  }
  P.setPen(QPen(QColor(60, 70, 90), 2));
  P.drawLine(QPointF(32, 82), QPointF(32, 92));
  return Picture;
}

}  // namespace

TConnectForm::TConnectForm(TPrompter& Prompter, QWidget* Parent) : QDialog(Parent), FPrompter(Prompter) {
  setWindowTitle(QStringLiteral("Select Connection"));
  setObjectName(QStringLiteral("ConnectForm"));
  auto* Picture = new QLabel(this);
  Picture->setPixmap(ServerPicture());
  Picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  Picture->setMinimumWidth(72);

  auto* Caption = new QLabel(QStringLiteral("Select Available Connection:"), this);
  lwConnections = new QTreeWidget(this);
  lwConnections->setObjectName(QStringLiteral("lwConnections"));
  lwConnections->setColumnCount(3);
  lwConnections->setHeaderLabels({QStringLiteral("Connection"), QStringLiteral("Server"), QStringLiteral("Database")});
  lwConnections->setRootIsDecorated(false);
  lwConnections->setItemsExpandable(false);
  lwConnections->setSelectionMode(QAbstractItemView::SingleSelection);
  lwConnections->setSelectionBehavior(QAbstractItemView::SelectRows);
  lwConnections->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lwConnections->header()->setSectionsClickable(false);
  lwConnections->setColumnWidth(0, 130);
  lwConnections->setColumnWidth(1, 120);
  lwConnections->setColumnWidth(2, 120);
  Caption->setBuddy(lwConnections);
  // A selected row stays highlighted when the list loses the focus.
  QPalette Colours = lwConnections->palette();
  Colours.setColor(QPalette::Inactive, QPalette::Highlight, Colours.color(QPalette::Active, QPalette::Highlight));
  Colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   Colours.color(QPalette::Active, QPalette::HighlightedText));
  lwConnections->setPalette(Colours);

  auto MakeButton = [this](const char* Name, const char* Text) {
    auto* Button = new QPushButton(QLatin1String(Text), this);
    Button->setObjectName(QLatin1String(Name));
    return Button;
  };
  btnOk = MakeButton("btnOk", "OK");
  btnOk->setDefault(true);
  btnCancel = MakeButton("btnCancel", "Cancel");
  btnAdd = MakeButton("btnAdd", "Add...");
  btnEdit = MakeButton("btnEdit", "Edit...");
  btnDelete = MakeButton("btnDelete", "Delete...");
  btnOk->setAutoDefault(false);
  for (QPushButton* B : {btnCancel, btnAdd, btnEdit, btnDelete}) B->setAutoDefault(false);

  auto* Buttons = new QVBoxLayout;
  Buttons->addWidget(btnOk);
  Buttons->addWidget(btnCancel);
  Buttons->addSpacing(12);
  Buttons->addWidget(btnAdd);
  Buttons->addWidget(btnEdit);
  Buttons->addWidget(btnDelete);
  Buttons->addStretch();
  auto* Middle = new QVBoxLayout;
  Middle->addWidget(Caption);
  Middle->addWidget(lwConnections);
  auto* Layout = new QHBoxLayout(this);
  Layout->addWidget(Picture);
  Layout->addLayout(Middle, 1);
  Layout->addLayout(Buttons);
  resize(560, 280);

  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnAdd, &QPushButton::clicked, this, &TConnectForm::btnAddClick);
  connect(btnEdit, &QPushButton::clicked, this, &TConnectForm::btnEditClick);
  connect(btnDelete, &QPushButton::clicked, this, &TConnectForm::btnDeleteClick);
  connect(lwConnections, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* Item, int) {
    if (Item && lwConnections->currentItem()) accept();
  });

  EditConnection = [this](TConnection& Connection, bool NameReadOnly) {
    TEditConnectionForm Form(this);
    Form.SetConnection(Connection);
    Form.SetNameReadOnly(NameReadOnly);
    if (Form.exec() != QDialog::Accepted) return false;
    Connection = Form.Connection();
    return true;
  };
}

void TConnectForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  LoadList();
  lwConnections->setFocus();
}

void TConnectForm::ShowRow(QTreeWidgetItem* Row, const TConnection& C) {
  Row->setText(0, ToQ(C.Name));
  Row->setText(1, ToQ(C.Host.empty() ? C.Address : C.Host));
  Row->setText(2, ToQ(C.Database));
}

QTreeWidgetItem* TConnectForm::AddRow(const TConnection& Connection) {
  auto* Row = new TConnectionItem(Connection);
  ShowRow(Row, Connection);
  lwConnections->addTopLevelItem(Row);
  return Row;
}

void TConnectForm::LoadList() {
  lwConnections->clear();
  std::vector<std::string> Names;
  ListConnections(Names);
  for (const std::string& Name : Names) {
    TConnection Connection;
    LoadConnection(Name, Connection);
    Connection.Name = Name;
    AddRow(Connection);
  }
  if (lwConnections->topLevelItemCount() == 0) return;
  QTreeWidgetItem* Selected = lwConnections->topLevelItem(0);
  if (!FPreselected.empty()) {
    const auto Found =
        lwConnections->findItems(ToQ(FPreselected), Qt::MatchExactly | Qt::MatchCaseSensitive, 0);
    if (!Found.isEmpty()) Selected = Found.first();
  }
  lwConnections->setCurrentItem(Selected);
  lwConnections->scrollToItem(Selected);
}

bool TConnectForm::GetConnection(TConnection& Connection) const {
  const auto* Row = dynamic_cast<const TConnectionItem*>(lwConnections->currentItem());
  if (!Row || !Row->isSelected()) return false;
  Connection = Row->Record;
  return true;
}

void TConnectForm::btnAddClick() {
  const std::string Caption = FromQ(windowTitle());
  TConnection Entered;
  for (;;) {
    if (!EditConnection(Entered, false)) return;
    if (!lwConnections->findItems(ToQ(Entered.Name), Qt::MatchExactly | Qt::MatchCaseSensitive, 0).isEmpty()) {
      FPrompter.Error("This connection name already exist. Change name.", Caption);
      continue;
    }
    // A name the store cannot hold would be lost silently on the next show.
    if (!ValidConnectionName(Entered.Name)) {
      FPrompter.Error("A connection name must not be empty or contain \"/\" or \"\\\".", Caption);
      continue;
    }
    if (!SaveConnection(Entered)) {
      FPrompter.Error("The connection could not be saved.", Caption);
      return;
    }
    lwConnections->setCurrentItem(AddRow(Entered));
    return;
  }
}

void TConnectForm::btnEditClick() {
  auto* Row = dynamic_cast<TConnectionItem*>(lwConnections->currentItem());
  if (!Row) return;
  TConnection Edited = Row->Record;
  if (!EditConnection(Edited, true)) return;
  Row->Record.Host = Edited.Host;
  Row->Record.Address = Edited.Address;
  Row->Record.Port = Edited.Port;
  Row->Record.Database = Edited.Database;
  Row->Record.RequestTimeOut = Edited.RequestTimeOut;
  Row->Record.UseTls = Edited.UseTls;
  Row->Record.TlsCaFile = Edited.TlsCaFile;
  SaveConnection(Row->Record);
  ShowRow(Row, Row->Record);
}

void TConnectForm::btnDeleteClick() {
  auto* Row = dynamic_cast<TConnectionItem*>(lwConnections->currentItem());
  if (!Row) return;
  const std::string Question = "Are you sure delete connection\n'" + Row->Record.Name + "'?";
  if (FPrompter.Question(Question, "Confirm Connection Delete", TMsgButtons::YesNo) != TMsgResult::Yes) return;
  DeleteConnection(Row->Record.Name);
  delete Row;
}

}  // namespace orvane::connection::ui
