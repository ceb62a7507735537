/*
 * Builds the find and replace dialog and the dialog that confirms each replacement. The find
 * dialog exposes its widgets as public fields: callers fill the history boxes, run the dialog,
 * then read back the texts, options and histories. Its form layout is the first item of the top
 * layout, and the routine search dialog depends on that. The confirmation dialog closes with one
 * of its own result codes, which Ask turns into a TAnswer.
 */
#include "routine_editor/ui/TSearchDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "connection/ui/DialogButtons.h"

namespace orvane::routine_editor {

namespace {
// The most entries a history box holds and the most that Fill copies into it.
constexpr int MaxHistory = 31;

QComboBox* HistoryBox(QWidget* Parent, const char* Name) {
  auto* Box = new QComboBox(Parent);
  Box->setObjectName(QLatin1String(Name));
  Box->setEditable(true);
  // NoInsert keeps Enter from adding the typed text to the list, so the history changes only when
  // code refills or reorders it.
  Box->setInsertPolicy(QComboBox::NoInsert);
  Box->setMaxCount(MaxHistory);
  Box->setMinimumWidth(260);
  return Box;
}

void Fill(QComboBox* Box, const QStringList& History) {
  Box->clear();
  Box->addItems(History.mid(0, MaxHistory));
}

QStringList Items(const QComboBox* Box) {
  QStringList Result;
  for (int I = 0; I < Box->count(); ++I) Result << Box->itemText(I);
  return Result;
}
}  // namespace

// Replace adds the replace field. Without it, cbReplaceText stays null and the replace accessors
// return empty results.
TSearchTextDialog::TSearchTextDialog(bool Replace, QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(Replace ? QStringLiteral("Replace text") : QStringLiteral("Search Text"));
  setObjectName(Replace ? QStringLiteral("ReplaceTextDialog") : QStringLiteral("SearchTextDialog"));
  auto* Form = new QFormLayout;
  cbSearchText = HistoryBox(this, "cbSearchText");
  Form->addRow(QStringLiteral("&Search for:"), cbSearchText);
  if (Replace) {
    cbReplaceText = HistoryBox(this, "cbReplaceText");
    Form->addRow(QStringLiteral("&Replace with:"), cbReplaceText);
  }
  auto* Options = new QGroupBox(QStringLiteral("Options"), this);
  cbCaseSensitive = new QCheckBox(QStringLiteral("C&ase sensitivity"), Options);
  cbWholeWords = new QCheckBox(QStringLiteral("&Whole words only"), Options);
  cbRegularExpression = new QCheckBox(QStringLiteral("Regular e&xpression"), Options);
  auto* OptionsLayout = new QVBoxLayout(Options);
  OptionsLayout->addWidget(cbCaseSensitive);
  OptionsLayout->addWidget(cbWholeWords);
  OptionsLayout->addWidget(cbRegularExpression);

  auto* Direction = new QGroupBox(QStringLiteral("Direction"), this);
  rbForward = new QRadioButton(QStringLiteral("&Forward"), Direction);
  rbBackward = new QRadioButton(QStringLiteral("&Backward"), Direction);
  rbForward->setChecked(true);
  auto* DirectionLayout = new QVBoxLayout(Direction);
  DirectionLayout->addWidget(rbForward);
  DirectionLayout->addWidget(rbBackward);

  auto* Scope = new QGroupBox(QStringLiteral("Scope"), this);
  rbGlobal = new QRadioButton(QStringLiteral("&Global"), Scope);
  rbSelectedOnly = new QRadioButton(QStringLiteral("&Selected text"), Scope);
  rbGlobal->setChecked(true);
  auto* ScopeLayout = new QVBoxLayout(Scope);
  ScopeLayout->addWidget(rbGlobal);
  ScopeLayout->addWidget(rbSelectedOnly);

  auto* Origin = new QGroupBox(QStringLiteral("Origin"), this);
  rbFromCaret = new QRadioButton(QStringLiteral("From &cursor"), Origin);
  rbEntireScope = new QRadioButton(QStringLiteral("&Entire scope"), Origin);
  rbEntireScope->setChecked(true);
  auto* OriginLayout = new QVBoxLayout(Origin);
  OriginLayout->addWidget(rbFromCaret);
  OriginLayout->addWidget(rbEntireScope);

  auto* Grid = new QGridLayout;
  Grid->addWidget(Options, 0, 0);
  Grid->addWidget(Direction, 0, 1);
  Grid->addWidget(Scope, 1, 0);
  Grid->addWidget(Origin, 1, 1);

  auto* Buttons = connection::ui::OkCancelRow(this, btnOk, btnCancel);

  auto* Layout = new QVBoxLayout(this);
  // Form must stay the first item, because TRoutineSearchDialog takes it from itemAt(0) and moves
  // it.
  Layout->addLayout(Form);
  Layout->addLayout(Grid);
  Layout->addLayout(Buttons);
}

void TSearchTextDialog::SetSearchHistory(const QStringList& History) {
  Fill(cbSearchText, History);
  // With an empty history no item is current; otherwise the newest entry, at index 0, is shown.
  cbSearchText->setCurrentIndex(History.isEmpty() ? -1 : 0);
}

void TSearchTextDialog::SetReplaceHistory(const QStringList& History) {
  // A search-only dialog has no replace box, so the history passed in is ignored.
  if (!cbReplaceText) return;
  Fill(cbReplaceText, History);
  cbReplaceText->setCurrentIndex(History.isEmpty() ? -1 : 0);
}

QStringList TSearchTextDialog::SearchHistory() const { return Items(cbSearchText); }
QStringList TSearchTextDialog::ReplaceHistory() const {
  return cbReplaceText ? Items(cbReplaceText) : QStringList();
}
QString TSearchTextDialog::SearchText() const { return cbSearchText->currentText(); }
QString TSearchTextDialog::ReplaceText() const { return cbReplaceText ? cbReplaceText->currentText() : QString(); }

TConfirmReplaceDialog::TConfirmReplaceDialog(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Confirm replace"));
  setObjectName(QStringLiteral("ConfirmReplaceDialog"));
  auto* Icon = new QLabel(this);
  Icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  lblQuestion = new QLabel(this);
  lblQuestion->setObjectName(QStringLiteral("lblQuestion"));
  // Plain text, so any markup characters in the search text that Prepare inserts appear as typed.
  lblQuestion->setTextFormat(Qt::PlainText);
  auto* Top = new QHBoxLayout;
  Top->addWidget(Icon);
  Top->addWidget(lblQuestion, 1);
  auto* Buttons = new QHBoxLayout;
  // Each button ends the dialog through done with its own result code, and exec then returns that
  // code to Ask.
  auto Add = [&](const char* Caption, int Result, const char* Name) {
    auto* Button = new QPushButton(QLatin1String(Caption), this);
    Button->setObjectName(QLatin1String(Name));
    connect(Button, &QPushButton::clicked, this, [this, Result] { done(Result); });
    Buttons->addWidget(Button);
    return Button;
  };
  // Yes is the default button, so pressing Enter answers Yes.
  Add("&Yes", Yes, "btnYes")->setDefault(true);
  Add("&No", No, "btnNo");
  Add("Cancel", Cancel, "btnCancel");
  Add("Yes to &all", YesToAll, "btnYesToAll");
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Top);
  Layout->addLayout(Buttons);
}

void TConfirmReplaceDialog::Prepare(const QString& SearchText) {
  lblQuestion->setText(QStringLiteral("Replace this occurence of \"%1\"?").arg(SearchText));
  // Resizes the dialog to fit the question, which grows with the length of the search text.
  adjustSize();
}

// Yes, No and YesToAll (10, 11, 12) differ from QDialog's Accepted (1). Escape or the close box
// rejects with 0, which equals Cancel, and any other code also maps to Cancel.
TConfirmReplaceDialog::TAnswer TConfirmReplaceDialog::Ask() {
  const int Result = exec();
  switch (Result) {
    case Yes: return Yes;
    case No: return No;
    case YesToAll: return YesToAll;
    default: return Cancel;
  }
}

}  // namespace orvane::routine_editor
