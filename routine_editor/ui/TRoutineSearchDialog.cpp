/*
 * Builds the routine search dialog on top of the find dialog. It hides the groups that only matter
 * for one text, adds the mask and type combo boxes to the base form, and puts a picture beside the
 * fields. The mask history is loaded from and saved as line-separated text. Accepting the dialog
 * moves the search text and the mask to the top of their lists.
 */
#include "routine_editor/ui/TRoutineSearchDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

#include "routine_editor/dialogs/TIcons.h"
#include "routines/TRoutineSearch.h"

namespace orvane::routine_editor {

namespace {
// Moves Text to the top of Box's list (inserting it when absent) and shows it.
void MoveToTop(QComboBox* Box, const QString& Text) {
  if (Text.isEmpty()) return;
  // An exact, case-sensitive match is removed first so each text appears only once: with [a, b, c]
  // and b, the list becomes [b, a, c].
  const int At = Box->findText(Text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (At >= 0) Box->removeItem(At);
  Box->insertItem(0, Text);
  Box->setCurrentIndex(0);
  Box->setEditText(Text);
}
}  // namespace

TRoutineSearchDialog::TRoutineSearchDialog(QWidget* Parent) : TSearchTextDialog(false, Parent) {
  setWindowTitle(QStringLiteral("Search Text in Routines"));
  setObjectName(QStringLiteral("RoutineSearchDialog"));

  cbName = new QComboBox(this);
  cbName->setObjectName(QStringLiteral("cbName"));
  cbName->setEditable(true);
  cbName->setInsertPolicy(QComboBox::NoInsert);
  cbName->setMaxCount(31);
  cbType = new QComboBox(this);
  cbType->setObjectName(QStringLiteral("cbType"));
  for (const std::string& Item : routines::SearchTypeItems()) cbType->addItem(QString::fromLatin1(Item.c_str()));
  // A default index only; the search command replaces it with the saved type.
  cbType->setCurrentIndex(3);

  // What a search in many routines has no use for: where in one text to begin, which way to
  // go, and a selection.
  for (QWidget* Hidden : {rbForward->parentWidget(), rbFromCaret->parentWidget(), rbSelectedOnly->parentWidget()})
    Hidden->hide();

  // Relies on the base constructor's layout: a QVBoxLayout whose first item is the form holding
  // the search field.
  auto* Main = qobject_cast<QVBoxLayout*>(layout());
  auto* Form = qobject_cast<QFormLayout*>(Main->itemAt(0)->layout());
  auto* NameLabel = new QLabel(QStringLiteral("Search &in routines:"), this);
  NameLabel->setBuddy(cbName);
  auto* TypeLabel = new QLabel(QStringLiteral("&Type of routines:"), this);
  TypeLabel->setBuddy(cbType);
  Form->addRow(NameLabel, cbName);
  Form->addRow(TypeLabel, cbType);

  // The picture on the left of the fields.
  imgPicture = new QLabel(this);
  imgPicture->setObjectName(QStringLiteral("imgPicture"));
  imgPicture->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(48, 48));
  imgPicture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  imgPicture->setFrameShape(QFrame::StyledPanel);
  imgPicture->setMinimumWidth(64);
  // The form leaves the main layout and loses its parent before it joins Top, because a layout can
  // have only one parent.
  Main->removeItem(Form);
  Form->setParent(nullptr);
  auto* Top = new QHBoxLayout;
  Top->addWidget(imgPicture);
  Top->addLayout(Form, 1);
  Main->insertLayout(0, Top);
  cbSearchText->setFocus();
}

void TRoutineSearchDialog::SetMaskHistory(const QString& Lines) {
  cbName->clear();
  // Lines may end in CR LF, CR or LF, and empty lines are dropped, so a, an empty line and b give
  // [a, b]; at most 31 lines are kept, matching the box's maximum count.
  cbName->addItems(Lines.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")), Qt::SkipEmptyParts).mid(0, 31));
}

QString TRoutineSearchDialog::MaskHistory() const {
  QStringList Items;
  for (int I = 0; I < cbName->count() && I < 10; ++I) Items << cbName->itemText(I);
  return Items.join(QStringLiteral("\r\n"));
}

void TRoutineSearchDialog::done(int Result) {
  if (Result == QDialog::Accepted) {
    MoveToTop(cbSearchText, cbSearchText->currentText());
    // This runs before the base done, so the histories are already reordered when the caller reads
    // them after exec returns.
    MoveToTop(cbName, cbName->currentText());
  }
  TSearchTextDialog::done(Result);
}

}  // namespace orvane::routine_editor
