/*
 * Builds the start-up dialog and the window list dialog. In the welcome dialog, the two radio
 * buttons and the routine list keep each other in step. After exec, Choice combines the result,
 * the checked button and the selected row into one answer, where row 0 asks for the open dialog.
 * The window list dialog returns accepted, rejected or CloseWindowResult, depending on which
 * button was used.
 */
#include "routine_editor/ui/TWelcomeForm.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "routine_editor/dialogs/TIcons.h"

namespace orvane::routine_editor {

TWelcomeForm::TWelcomeForm(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Welcome"));
  setObjectName(QStringLiteral("WelcomeForm"));
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  auto* Picture = new QLabel(this);
  Picture->setPixmap(TIcons::Picture(64, 180));
  Picture->setAlignment(Qt::AlignTop);
  rbCreateNew = new QRadioButton(QStringLiteral("Create a &new empty routine"), this);
  rbCreateNew->setObjectName(QStringLiteral("rbCreateNew"));
  rbCreateNew->setChecked(true);
  rbOpen = new QRadioButton(QStringLiteral("&Open an existing routine"), this);
  rbOpen->setObjectName(QStringLiteral("rbOpen"));
  lbRoutines = new QListWidget(this);
  lbRoutines->setObjectName(QStringLiteral("lbRoutines"));
  // Row 0 always stands for the open dialog; Choice treats any later row as a recent entry.
  lbRoutines->addItem(QStringLiteral("More routines..."));
  // A press anywhere in the list's viewport, even below the last item, checks Open. Selection
  // changes alone would miss clicks on empty space or on an item that is already selected.
  lbRoutines->viewport()->installEventFilter(this);
  cbNoShow = new QCheckBox(QStringLiteral("&Don't show this dialog again"), this);
  cbNoShow->setObjectName(QStringLiteral("cbNoShow"));
  btnOk = new QPushButton(QStringLiteral("OK"), this);
  btnOk->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);

  auto* Buttons = new QHBoxLayout;
  Buttons->addWidget(cbNoShow);
  Buttons->addStretch();
  Buttons->addWidget(btnOk);
  Buttons->addWidget(btnCancel);
  auto* Right = new QVBoxLayout;
  Right->addWidget(rbCreateNew);
  Right->addWidget(rbOpen);
  Right->addWidget(lbRoutines, 1);
  Right->addLayout(Buttons);
  auto* Layout = new QHBoxLayout(this);
  Layout->addWidget(Picture);
  Layout->addLayout(Right, 1);
  resize(440, 300);

  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Choosing New drops the selection, so the list no longer points at a routine.
  connect(rbCreateNew, &QRadioButton::clicked, this, [this] { lbRoutines->clearSelection(); });
  connect(rbOpen, &QRadioButton::clicked, this, [this] {
    // Choosing Open with nothing selected selects row 0, so OK then yields Open instead of
    // Nothing.
    if (lbRoutines->selectedItems().isEmpty()) lbRoutines->setCurrentRow(0);
  });
  connect(lbRoutines, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { accept(); });
  connect(lbRoutines, &QListWidget::itemSelectionChanged, this, [this] {
    if (!lbRoutines->selectedItems().isEmpty()) rbOpen->setChecked(true);
  });
}

bool TWelcomeForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == lbRoutines->viewport() && Event->type() == QEvent::MouseButtonPress) rbOpen->setChecked(true);
  // Returns the base result, so the press still reaches the list and selects the item.
  return QDialog::eventFilter(Watched, Event);
}

// The order matters. Rejected gives Nothing, and a checked New wins over any selection. With no
// selection the answer is Nothing; otherwise row 0 gives Open and rows 1 and up give Recent.
TWelcomeForm::TChoice TWelcomeForm::Choice() const {
  if (result() != QDialog::Accepted) return TChoice::Nothing;
  if (rbCreateNew->isChecked()) return TChoice::New;
  const QList<QListWidgetItem*> Selected = lbRoutines->selectedItems();
  if (Selected.isEmpty()) return TChoice::Nothing;
  return lbRoutines->row(Selected.front()) == 0 ? TChoice::Open : TChoice::Recent;
}

// The text of the first selected item, or an empty string when nothing is selected.
QString TWelcomeForm::RecentEntry() const {
  const QList<QListWidgetItem*> Selected = lbRoutines->selectedItems();
  return Selected.isEmpty() ? QString() : Selected.front()->text();
}

TWindowsForm::TWindowsForm(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Window List"));
  setObjectName(QStringLiteral("WindowsForm"));
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  lbWindows = new QListWidget(this);
  lbWindows->setObjectName(QStringLiteral("lbWindows"));
  btnActivate = new QPushButton(QStringLiteral("Activate"), this);
  btnActivate->setDefault(true);
  btnCloseWindow = new QPushButton(QStringLiteral("Close Window"), this);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  auto* Buttons = new QVBoxLayout;
  Buttons->addWidget(btnActivate);
  Buttons->addWidget(btnCloseWindow);
  Buttons->addWidget(btnCancel);
  Buttons->addStretch();
  auto* Layout = new QHBoxLayout(this);
  Layout->addWidget(lbWindows, 1);
  Layout->addLayout(Buttons);
  resize(380, 260);
  connect(btnActivate, &QPushButton::clicked, this, &QDialog::accept);
  // Close Window ends the dialog with 3. Activate or a double-click give Accepted (1), and Cancel
  // gives Rejected (0).
  connect(btnCloseWindow, &QPushButton::clicked, this, [this] { done(CloseWindowResult); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(lbWindows, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { accept(); });
}

}  // namespace orvane::routine_editor
