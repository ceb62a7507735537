/*
 * Asks which of four global file layouts a file uses and previews the file in that layout. The
 * preview runs each time a radio becomes checked and once each time the dialog is shown.
 * rgFormatClick reads the file set by SetFileName through PreviewGlobalFile in the chosen layout
 * and fills the two read-only fields. Layout maps the checked radio id through Choices to a
 * layout; SetLayout does the reverse.
 */
#include "interchange/ui/TImportGlobalsForm.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <exception>

#include "connection/ui/Latin1.h"
#include "interchange/Transfer.h"

namespace orvane::interchange::ui {

using connection::ui::ToQ;

namespace {
// The radio group's order, which is not the order of the save dialog's list.
constexpr TGlobalLayout Choices[4] = {glCacheStream, glCacheVariable, glMsmStream, glMsmVariable};
// ChoiceNames[I] labels rbFormat[I] and must stay in the same order as Choices[I].
const char* const ChoiceNames[4] = {"Cache Stream", "Cache Variable Length", "MSM Stream", "MSM Variable Length"};
}  // namespace

TImportGlobalsForm::TImportGlobalsForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("ImportGlobalsForm"));
  setWindowTitle(QStringLiteral("Confirm Global Import Format"));
  setModal(true);
  rgFormat = new QGroupBox(QStringLiteral("Select which format is used:"), this);
  rgFormat->setObjectName(QStringLiteral("rgFormat"));
  FChoice = new QButtonGroup(this);
  auto* Radios = new QVBoxLayout(rgFormat);
  for (int I = 0; I < 4; ++I) {
    rbFormat[I] = new QRadioButton(QLatin1String(ChoiceNames[I]), rgFormat);
    FChoice->addButton(rbFormat[I], I);
    Radios->addWidget(rbFormat[I]);
  }
  // Set after the buttons join FChoice but before its idToggled connection, so construction reads
  // no file while FFileName is still empty.
  rbFormat[1]->setChecked(true);

  edHeader = new QLineEdit(this);
  edHeader->setObjectName(QStringLiteral("edHeader"));
  edHeader->setReadOnly(true);
  edExportedBy = new QLineEdit(this);
  edExportedBy->setObjectName(QStringLiteral("edExportedBy"));
  edExportedBy->setReadOnly(true);
  auto* HeaderLabel = new QLabel(QStringLiteral("File was exported with header:"), this);
  auto* ByLabel = new QLabel(QStringLiteral("Exported by:"), this);

  btnImport = new QPushButton(QStringLiteral("Import"), this);
  btnImport->setObjectName(QStringLiteral("btnImport"));
  btnImport->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  connect(btnImport, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(FChoice, &QButtonGroup::idToggled, this, [this](int, bool Checked) {
    if (Checked) rgFormatClick();
  });

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(btnImport);
  Buttons->addWidget(btnCancel);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(rgFormat);
  Layout->addWidget(HeaderLabel);
  Layout->addWidget(edHeader);
  Layout->addWidget(ByLabel);
  Layout->addWidget(edExportedBy);
  Layout->addStretch();
  Layout->addLayout(Buttons);
  resize(420, sizeHint().height());
}

TGlobalLayout TImportGlobalsForm::Layout() const {
  const int Id = FChoice->checkedId();
  // With no radio checked, checkedId gives -1, which falls back to index 1, Cache Variable Length,
  // the same choice the constructor checks.
  return Choices[Id < 0 ? 1 : Id];
}

void TImportGlobalsForm::SetLayout(TGlobalLayout Layout) {
  // A layout not found in Choices leaves the current choice unchanged.
  for (int I = 0; I < 4; ++I)
    if (Choices[I] == Layout) rbFormat[I]->setChecked(true);
}

void TImportGlobalsForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Runs after the base show, so the file name set before exec is the one read; each later show
  // reads the file again.
  rgFormatClick();
}

void TImportGlobalsForm::rgFormatClick() {
  TGlobalFileInfo Info;
  try {
    Info = PreviewGlobalFile(FFileName, Layout());
  } catch (const std::exception& Error) {
    // An unreadable file shows why in place of its header; Import then reports it again.
    Info.Header = Error.what();
  }
  // Only the text of a record fits one line; a wrong encoding can give control bytes.
  auto Shown = [](const std::string& Text) {
    // Keeps the first 1024 bytes, then replaces each character below 32 with the middle dot
    // U+00B7. A field therefore never holds line breaks or other control codes.
    QString Result = ToQ(Text.substr(0, 1024));
    for (QChar& C : Result)
      if (C.unicode() < 32) C = QChar(0xB7);
    return Result;
  };
  edHeader->setText(Shown(Info.Header));
  // Moves back to the start so a long header shows its beginning rather than its end.
  edHeader->setCursorPosition(0);
  edExportedBy->setText(Shown(Info.ExportedBy));
  edExportedBy->setCursorPosition(0);
}

}  // namespace orvane::interchange::ui
