#include "routine_editor/dialogs/TRoutinesForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "connection/Prompter.h"
#include "connection/ui/Latin1.h"
#include "routine_editor/dialogs/TIcons.h"
#include "routine_editor/dialogs/TSettingsStore.h"
#include "routines/RoutineIdentity.h"
#include "routines/RoutineText.h"
#include "routines/TRoutineStore.h"

namespace orvane::routine_editor {

using connection::ui::FromQ;
using connection::ui::ToQ;

namespace {
constexpr int MaxHistory = 32;
const char* const Section = "OpenSave";
}  // namespace

TRoutinesForm::TRoutinesForm(routines::TRoutineStore& Store, const QString& StorageName, QWidget* Parent)
    : QDialog(Parent), FStore(Store), FStorageName(StorageName) {
  setObjectName(StorageName);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  auto* Picture = new QLabel(this);
  Picture->setPixmap(TIcons::Picture(64, 180));
  Picture->setAlignment(Qt::AlignTop);

  auto* NamesLabel = new QLabel(QStringLiteral("Available Routines:"), this);
  lwNames = new QListWidget(this);
  lwNames->setObjectName(QStringLiteral("lwNames"));
  lwNames->setViewMode(QListView::ListMode);
  lwNames->setFlow(QListView::TopToBottom);
  lwNames->setWrapping(true);
  lwNames->setResizeMode(QListView::Adjust);
  // Column widths follow the longest name in them; uniform sizes took the first item's.
  lwNames->setUniformItemSizes(false);
  lwNames->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lwNames->setSelectionMode(QAbstractItemView::SingleSelection);
  NamesLabel->setBuddy(lwNames);

  auto* NameLabel = new QLabel(QStringLiteral("Routine Name or Mask:"), this);
  cbName = new QComboBox(this);
  cbName->setObjectName(QStringLiteral("cbName"));
  cbName->setEditable(true);
  cbName->setInsertPolicy(QComboBox::NoInsert);
  cbName->setMaxCount(MaxHistory);
  NameLabel->setBuddy(cbName);
  auto* TypeLabel = new QLabel(QStringLiteral("Routine Type:"), this);
  cbType = new QComboBox(this);
  cbType->setObjectName(QStringLiteral("cbType"));
  cbType->addItems({QStringLiteral("INT"), QStringLiteral("MAC"), QStringLiteral("INC")});
  cbType->setCurrentIndex(-1);
  TypeLabel->setBuddy(cbType);

  btnOk = new QPushButton(QStringLiteral("OK"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));

  auto* Fields = new QGridLayout;
  Fields->addWidget(NameLabel, 0, 0);
  Fields->addWidget(TypeLabel, 0, 1);
  Fields->addWidget(cbName, 1, 0);
  Fields->addWidget(cbType, 1, 1);
  Fields->setColumnStretch(0, 1);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(btnOk);
  Buttons->addWidget(btnCancel);
  auto* Right = new QVBoxLayout;
  Right->addWidget(NamesLabel);
  Right->addWidget(lwNames, 1);
  Right->addLayout(Fields);
  Right->addLayout(Buttons);
  auto* Layout = new QHBoxLayout(this);
  Layout->addWidget(Picture);
  Layout->addLayout(Right, 1);
  resize(520, 360);

  Timer1 = new QTimer(this);
  Timer1->setInterval(10);
  Timer1->setSingleShot(true);
  connect(Timer1, &QTimer::timeout, this, [this] {
    Timer1->stop();
    FirstFill();
  });
  connect(btnOk, &QPushButton::clicked, this, &TRoutinesForm::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &TRoutinesForm::reject);
  connect(cbType, &QComboBox::currentIndexChanged, this, [this](int) {
    if (isVisible() && !Timer1->isActive()) FillRoutineList();
  });
  connect(lwNames, &QListWidget::itemSelectionChanged, this, &TRoutinesForm::SelectionChanged);
  connect(lwNames, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
    if (!FBusy && !lwNames->selectedItems().isEmpty()) btnOkClick();
  });
  LoadHistory();
}

TRoutinesForm::~TRoutinesForm() { SaveHistory(); }

void TRoutinesForm::LoadHistory() {
  const QStringList History = TSettingsStore::ReadList(QLatin1String(Section), FStorageName + QStringLiteral("/cbName"));
  cbName->addItems(History.mid(0, MaxHistory));
  cbName->setCurrentIndex(-1);
  cbName->setEditText(QString());
  const QByteArray Geometry =
      TSettingsStore::ReadPlacement(QLatin1String(Section), FStorageName + QStringLiteral("/Geometry")).toByteArray();
  if (!Geometry.isEmpty()) restoreGeometry(Geometry);
}

void TRoutinesForm::SaveHistory() {
  QStringList History;
  for (int I = 0; I < cbName->count(); ++I) History << cbName->itemText(I);
  TSettingsStore::WriteList(QLatin1String(Section), FStorageName + QStringLiteral("/cbName"), History);
  TSettingsStore::WritePlacement(QLatin1String(Section), FStorageName + QStringLiteral("/Geometry"), saveGeometry());
}

void TRoutinesForm::SelectType(const std::string& Type) {
  const int Index = cbType->findText(ToQ(Type));
  const QSignalBlocker NoRefill(cbType);
  cbType->setCurrentIndex(Index >= 0 ? Index : 0);
}

std::string TRoutinesForm::NameText() const { return FromQ(cbName->currentText()); }
std::string TRoutinesForm::TypeText() const { return FromQ(cbType->currentText()); }

void TRoutinesForm::showEvent(QShowEvent* Event) {
  if (cbType->currentIndex() < 0) {
    const QSignalBlocker NoRefill(cbType);
    cbType->setCurrentIndex(0);
  }
  QDialog::showEvent(Event);
  Timer1->start();
  repaint();
}

void TRoutinesForm::FirstFill() { FillRoutineList(); }

void TRoutinesForm::AddName(const std::string& Name, int Image) {
  auto* Item = new QListWidgetItem(TIcons::Routine(Image), ToQ(Name));
  lwNames->addItem(Item);
}

void TRoutinesForm::FillRoutineList() {
  connection::THourglass Wait(FStore.Prompter());
  const std::string Mask = routines::Trim(NameText());
  lwNames->clear();
  FBusy = true;
  lwNames->setUpdatesEnabled(false);
  FStore.ListRoutineNames(TypeText(), Mask, [this](const std::string& Name, int Image) { AddName(Name, Image); },
                          FromQ(windowTitle()));
  lwNames->setUpdatesEnabled(true);
  // A new list starts at its top, whatever the last one showed.
  lwNames->scrollToTop();
  FBusy = false;
}

void TRoutinesForm::btnOkClick() {
  const QString Mask = ToQ(routines::Trim(NameText()));
  if (Mask.isEmpty()) return;
  const int Existing = cbName->findText(Mask, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (Existing >= 0) cbName->removeItem(Existing);
  while (cbName->count() >= MaxHistory) cbName->removeItem(cbName->count() - 1);
  cbName->insertItem(0, Mask);
  cbName->setCurrentIndex(0);
  cbName->setEditText(Mask);
  if (Mask.contains(QLatin1Char('*')) || Mask.contains(QLatin1Char('?'))) {
    FillRoutineList();
    return;
  }
  accept();
}

void TRoutinesForm::reject() {
  if (FBusy) return;
  QDialog::reject();
}

void TRoutinesForm::SelectionChanged() {
  if (FBusy) return;
  std::vector<std::string> Names;
  for (int I = 0; I < lwNames->count(); ++I)
    if (lwNames->item(I)->isSelected()) Names.push_back(FromQ(lwNames->item(I)->text()));
  if (Names.empty()) return;
  cbName->setEditText(ToQ(Names.size() == 1 ? Names.front() : routines::JoinCommaText(Names)));
}

TOpenRoutineForm::TOpenRoutineForm(routines::TRoutineStore& Store, QWidget* Parent)
    : TOpenRoutineForm(Store, QStringLiteral("OpenRoutineForm"), Parent) {}

TOpenRoutineForm::TOpenRoutineForm(routines::TRoutineStore& Store, const QString& StorageName, QWidget* Parent)
    : TRoutinesForm(Store, StorageName, Parent) {
  setWindowTitle(QStringLiteral("Open Routine"));
  lwNames->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void TOpenRoutineForm::showEvent(QShowEvent* Event) {
  TRoutinesForm::showEvent(Event);
  cbName->setFocus();
}

TSaveRoutineForm::TSaveRoutineForm(routines::TRoutineStore& Store, QWidget* Parent)
    : TRoutinesForm(Store, QStringLiteral("SaveRoutineForm"), Parent) {
  setWindowTitle(QStringLiteral("Save Routine As"));
}

void TSaveRoutineForm::showEvent(QShowEvent* Event) {
  TRoutinesForm::showEvent(Event);
  cbName->setFocus();
}

void TSaveRoutineForm::FirstFill() {
  FillRoutineList();
  cbName->setEditText(ToQ(FPresetName));
  if (QLineEdit* Edit = cbName->lineEdit()) Edit->selectAll();
}

}  // namespace orvane::routine_editor
