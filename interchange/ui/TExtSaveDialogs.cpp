/*
 * Builds Qt's own save-file dialog with an extra panel under its controls: a format list and a
 * header choice, either a text header or an autoload header. The constructor converts a
 * pipe-separated filter string with QtNameFilters and builds the panel. Each newly checked header
 * radio is forwarded to the virtual HeaderChoiceChanged, which a subclass uses to lock other
 * controls. done copies the format, header text and autoload flag into private fields before
 * closing, so Format, Header and AutoLoad can be read after Execute returns.
 */
#include "interchange/ui/TExtSaveDialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "connection/ui/Latin1.h"

namespace orvane::interchange::ui {

using connection::ui::FromQ;

QStringList QtNameFilters(const std::string& Filter) {
  const QStringList Parts = QString::fromLatin1(Filter.c_str()).split(QLatin1Char('|'));
  QStringList Result;
  for (int I = 0; I + 1 < Parts.size(); I += 2) {
    QString Name = Parts[I];
    // The description repeats the patterns in parentheses; Qt reads them from there.
    const int Open = Name.lastIndexOf(QLatin1Char('('));
    // Open > 0 keeps a description that begins with "(" whole, because cutting at 0 would leave an
    // empty name.
    if (Open > 0) Name = Name.left(Open).trimmed();
    QStringList Patterns;
    for (const QString& Pattern : Parts[I + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
      Patterns << (Pattern == QLatin1String("*.*") ? QStringLiteral("*") : Pattern.trimmed());
    Result << QStringLiteral("%1 (%2)").arg(Name, Patterns.join(QLatin1Char(' ')));
  }
  return Result;
}

TExtSaveDialog::TExtSaveDialog(const std::string& Filter, const QStringList& Formats, int FirstFormat,
                               QWidget* Parent)
    : QFileDialog(Parent) {
  // The panel lives inside the dialog's own layout, which only Qt's own dialog has.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  setNameFilters(QtNameFilters(Filter));

  Panel = new QWidget(this);
  Panel->setObjectName(QStringLiteral("ExtPanel"));
  Panel->setFixedHeight(150);
  auto* FormatLabel = new QLabel(QStringLiteral("Format:"), Panel);
  cbFormat = new QComboBox(Panel);
  cbFormat->setObjectName(QStringLiteral("cbFormat"));
  cbFormat->addItems(Formats);
  cbFormat->setCurrentIndex(FirstFormat);
  FormatLabel->setBuddy(cbFormat);
  rgHeader = new QGroupBox(QStringLiteral("Header:"), Panel);
  rgHeader->setObjectName(QStringLiteral("rgHeader"));
  rbUseHeader = new QRadioButton(QStringLiteral("Use header:"), rgHeader);
  rbUseHeader->setObjectName(QStringLiteral("rbUseHeader"));
  rbAutoLoad = new QRadioButton(QStringLiteral("Make autoload header"), rgHeader);
  rbAutoLoad->setObjectName(QStringLiteral("rbAutoLoad"));
  // Checked before the buttons join the group and before the idToggled connection below, so no
  // HeaderChoiceChanged runs during construction and the header edit starts editable.
  rbUseHeader->setChecked(true);
  edHeader = new QLineEdit(rgHeader);
  edHeader->setObjectName(QStringLiteral("edHeader"));
  auto* Choice = new QButtonGroup(rgHeader);
  Choice->addButton(rbUseHeader, 0);
  Choice->addButton(rbAutoLoad, 1);

  auto* HeaderLayout = new QGridLayout(rgHeader);
  HeaderLayout->addWidget(rbUseHeader, 0, 0);
  HeaderLayout->addWidget(edHeader, 0, 1);
  HeaderLayout->addWidget(rbAutoLoad, 1, 0, 1, 2);
  HeaderLayout->setColumnStretch(1, 1);
  auto* FormatRow = new QHBoxLayout;
  FormatRow->addWidget(FormatLabel);
  FormatRow->addWidget(cbFormat, 1);
  auto* PanelLayout = new QVBoxLayout(Panel);
  PanelLayout->setContentsMargins(0, 4, 0, 0);
  PanelLayout->addLayout(FormatRow);
  PanelLayout->addWidget(rgHeader);
  PanelLayout->addStretch();

  // Qt's own dialog lays out with a grid, so the panel goes into a new last row spanning every
  // column; any other layout just appends it.
  if (auto* Grid = qobject_cast<QGridLayout*>(layout()))
    Grid->addWidget(Panel, Grid->rowCount(), 0, 1, Grid->columnCount());
  else if (layout())
    layout()->addWidget(Panel);
  connect(Choice, &QButtonGroup::idToggled, this, [this](int, bool Checked) {
    if (Checked) HeaderChoiceChanged();
  });
}

bool TExtSaveDialog::Execute() { return exec() == QDialog::Accepted; }

std::string TExtSaveDialog::FileName() const {
  const QStringList Files = selectedFiles();
  return Files.isEmpty() ? std::string() : QFile::encodeName(Files.front()).toStdString();
}

// Runs on accept and on reject alike, while the widgets still exist, so a cancelled dialog still
// reports what was on screen.
void TExtSaveDialog::done(int Result) {
  FFormat = FromQ(cbFormat->currentText());
  FHeader = FromQ(edHeader->text());
  FAutoLoad = rbAutoLoad->isChecked();
  QFileDialog::done(Result);
}

void TExtSaveDialog::SetHeaderEditable(bool Editable) {
  edHeader->setReadOnly(!Editable);
  QPalette Colours = edHeader->palette();
  // Read-only uses the dialog's Button colour as the edit's background and editable uses its Base
  // colour, so the state shows without the user having to try typing.
  Colours.setColor(QPalette::Base, palette().color(Editable ? QPalette::Base : QPalette::Button));
  edHeader->setPalette(Colours);
}

TRouSaveDialog::TRouSaveDialog(QWidget* Parent)
    : TExtSaveDialog(RoutineFileFilter, {QStringLiteral("ANSI"), QStringLiteral("Cache"), QStringLiteral("MSM")}, 0,
                     Parent) {
  setObjectName(QStringLiteral("RouSaveDialog"));
}

// With autoload chosen, the format list is set to ANSI (index 0 in this dialog's list) and
// disabled, and the header edit becomes read-only. Choosing Use header again re-enables both but
// leaves the format as it was.
void TRouSaveDialog::HeaderChoiceChanged() {
  const bool AutoLoad = rbAutoLoad->isChecked();
  SetHeaderEditable(!AutoLoad);
  if (AutoLoad) cbFormat->setCurrentIndex(cbFormat->findText(QStringLiteral("ANSI")));
  cbFormat->setEnabled(!AutoLoad);
}

// FirstFormat 2 starts the list on "Cache variable length"; the export command matches these names
// against GlobalLayoutName.
TGlbSaveDialog::TGlbSaveDialog(QWidget* Parent)
    : TExtSaveDialog(GlobalFileFilter,
                     {QStringLiteral("Cache stream"), QStringLiteral("MSM stream"),
                      QStringLiteral("Cache variable length"), QStringLiteral("MSM variable length")},
                     2, Parent) {
  setObjectName(QStringLiteral("GlbSaveDialog"));
}

}  // namespace orvane::interchange::ui
