/*
 * A two-tab options dialog: colours and text styles per syntax element, shown live in a read-only
 * preview editor, and code editor settings. Preset copies a TEditorOptions and a highlighter's
 * colours into the controls and into a private preview highlighter. Result later builds a new
 * TEditorOptions from the controls on top of a base, and PreviewHighlighter hands back the edited
 * colours. Colour and style edits go straight into the preview highlighter's attributes, which the
 * lexer draws from. The FLoading flag marks updates made by ShowAttribute, so that the handlers do
 * not write them back as user edits.
 */
#include "routine_editor/ui/TOptionsForm.h"

#include <QCheckBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "connection/ui/DialogButtons.h"
#include "highlight/SynHighlighterAttributes.h"
#include "highlight/SynHighlighterColors.h"
#include "highlight/SynHighlighterMumpsMAC.h"
#include "highlight/qsci/SynQsciLexer.h"
#include "routine_editor/ui/TColorCombo.h"
#include "routine_editor/ui/TRoutineEditor.h"
#include "routines/RoutineIdentity.h"

namespace orvane::routine_editor {

using namespace highlight;

namespace {
// Eight fixed sample lines mixing a directive, a label, strings, a comment and a number, so
// several element kinds show at once.
const std::vector<std::string> PreviewText = {
    "#define AA 789",        " write $$$AA", " s $ZT=\"ProcErr\" ; some example", "Label(params)",
    " i $LL(parList)<2  d", " . s Number=1.5", " e  s str=\"CallProc^\"_$$userfunc()", " q"};

// Creates a named check box owned by Parent; the name lets findChild locate it.
QCheckBox* Check(QWidget* Parent, const char* Name, const char* Caption) {
  auto* Box = new QCheckBox(QLatin1String(Caption), Parent);
  Box->setObjectName(QLatin1String(Name));
  return Box;
}
}  // namespace

// Builds both tabs first, then fills the element list and connects signals. setCurrentRow(0) runs
// after the connects so the first element's colours load through SelectAttribute.
TOptionsForm::TOptionsForm(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Options"));
  setObjectName(QStringLiteral("OptionsForm"));
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  PageControl = new QTabWidget(this);

  // ---- Colors ---------------------------------------------------------------------------------
  auto* Colors = new QWidget(PageControl);
  cbxAttrSelect = new QListWidget(Colors);
  cbxAttrSelect->setObjectName(QStringLiteral("cbxAttrSelect"));
  cbxAttrForeground = new TColorCombo(Colors);
  cbxAttrForeground->setObjectName(QStringLiteral("cbxAttrForeground"));
  cbxAttrBackground = new TColorCombo(Colors);
  cbxAttrBackground->setObjectName(QStringLiteral("cbxAttrBackground"));
  chbxAttrForeground = Check(Colors, "chbxAttrForeground", "Default");
  chbxAttrForeground->setToolTip(QStringLiteral("Use default foreground color"));
  chbxAttrBackground = Check(Colors, "chbxAttrBackground", "Default");
  chbxAttrBackground->setToolTip(QStringLiteral("Use default background color"));
  auto* Styles = new QGroupBox(QStringLiteral(" Text attributes: "), Colors);
  cbStyleBold = Check(Styles, "cbStyleBold", "&Bold");
  cbStyleItalic = Check(Styles, "cbStyleItalic", "&Italic");
  cbStyleUnderLine = Check(Styles, "cbStyleUnderLine", "&Underline");
  auto* StylesLayout = new QVBoxLayout(Styles);
  StylesLayout->addWidget(cbStyleBold);
  StylesLayout->addWidget(cbStyleItalic);
  StylesLayout->addWidget(cbStyleUnderLine);

  // The form owns its own highlighter, so colour edits stay here until read through
  // PreviewHighlighter. The lexer only borrows it, which is why the destructor clears the link.
  FPreview = std::make_unique<TSynMumpsMAC>();
  SynEdit = new TRoutineEditor(Colors);
  SynEdit->setObjectName(QStringLiteral("SynEditPreview"));
  FLexer = new qsci::TSynQsciLexer(SynEdit);
  FLexer->SetHighlighter(FPreview.get());
  QFont PreviewFont = FixedFont(QStringLiteral("Courier New"), 10);
  FLexer->SetBaseFont(PreviewFont);
  SynEdit->setLexer(FLexer);
  SynEdit->setMarginWidth(1, 20);
  SynEdit->SetLines(PreviewText);
  // Read-only, so the sample text never changes; only its colours and font do.
  SynEdit->setReadOnly(true);
  SynEdit->setMinimumHeight(150);

  auto* ColourGrid = new QGridLayout;
  ColourGrid->addWidget(new QLabel(QStringLiteral("Foreground Color:"), Colors), 0, 0);
  ColourGrid->addWidget(cbxAttrForeground, 1, 0);
  ColourGrid->addWidget(chbxAttrForeground, 1, 1);
  ColourGrid->addWidget(new QLabel(QStringLiteral("Background Color:"), Colors), 2, 0);
  ColourGrid->addWidget(cbxAttrBackground, 3, 0);
  ColourGrid->addWidget(chbxAttrBackground, 3, 1);
  ColourGrid->addWidget(Styles, 4, 0, 1, 2);
  auto* ElementColumn = new QVBoxLayout;
  ElementColumn->addWidget(new QLabel(QStringLiteral("Language Element:"), Colors));
  ElementColumn->addWidget(cbxAttrSelect);
  auto* Top = new QHBoxLayout;
  Top->addLayout(ElementColumn, 1);
  Top->addLayout(ColourGrid);
  auto* ColorsLayout = new QVBoxLayout(Colors);
  ColorsLayout->addLayout(Top);
  ColorsLayout->addWidget(SynEdit, 1);
  PageControl->addTab(Colors, QStringLiteral("Colors"));

  // ---- Code Editor ----------------------------------------------------------------------------
  auto* Code = new QWidget(PageControl);
  FontPanel = new QLabel(Code);
  FontPanel->setObjectName(QStringLiteral("FontPanel"));
  FontPanel->setFrameShape(QFrame::Panel);
  FontPanel->setFrameShadow(QFrame::Sunken);
  FontPanel->setAlignment(Qt::AlignCenter);
  FontPanel->setMinimumHeight(36);
  btnChangeFont = new QPushButton(QStringLiteral("Change"), Code);
  btnChangeFont->setObjectName(QStringLiteral("btnChangeFont"));
  auto* FontRow = new QHBoxLayout;
  FontRow->addWidget(FontPanel, 1);
  FontRow->addWidget(btnChangeFont);

  auto* Source = new QGroupBox(QStringLiteral("Source Options:"), Code);
  cbAutoIndent = Check(Source, "cbAutoIndent", "Auto Indent Mode");
  cbSmartTab = Check(Source, "cbSmartTab", "Smart Tab");
  cbReplaceTabs = Check(Source, "cbReplaceTabs", "Replace Tabs with Spaces");
  edtTabSize = new QSpinBox(Source);
  edtTabSize->setObjectName(QStringLiteral("edtTabSize"));
  // QSpinBox clamps any value outside 0..64, including one given by Preset.
  edtTabSize->setRange(0, 64);
  edtTabSize->setValue(2);
  auto* SourceLayout = new QFormLayout(Source);
  SourceLayout->addRow(cbAutoIndent);
  SourceLayout->addRow(cbSmartTab);
  SourceLayout->addRow(cbReplaceTabs);
  SourceLayout->addRow(QStringLiteral("Tab Size:"), edtTabSize);

  auto* Gutter = new QGroupBox(QStringLiteral("Gutter:"), Code);
  cbGutterVisible = Check(Gutter, "cbGutterVisible", "Visible");
  // A plain line edit, so any text can be typed. Result reads it with StrToIntDef, passing 0 as
  // the default.
  edtGutterWidth = new QLineEdit(QStringLiteral("16"), Gutter);
  edtGutterWidth->setObjectName(QStringLiteral("edtGutterWidth"));
  edtGutterWidth->setMaximumWidth(60);
  UpDown2Up = new QToolButton(Gutter);
  UpDown2Up->setArrowType(Qt::UpArrow);
  UpDown2Down = new QToolButton(Gutter);
  UpDown2Down->setArrowType(Qt::DownArrow);
  // Step adds Delta to the parsed value and clamps the result at 0, so "16" with Up becomes "17"
  // and "0" with Down stays "0". There is no upper limit.
  auto Step = [this](int Delta) {
    const long long Value = routines::StrToIntDef(edtGutterWidth->text().toStdString(), 0);
    edtGutterWidth->setText(QString::number(std::max<long long>(0, Value + Delta)));
  };
  // Step holds only this, and the form owns these connections, so the lambdas cannot outlive what
  // they use.
  connect(UpDown2Up, &QToolButton::clicked, this, [Step] { Step(1); });
  connect(UpDown2Down, &QToolButton::clicked, this, [Step] { Step(-1); });
  cbGutterNumbering = Check(Gutter, "cbGutterNumbering", "Show Line Numbers");
  auto* WidthRow = new QHBoxLayout;
  WidthRow->addWidget(edtGutterWidth);
  WidthRow->addWidget(UpDown2Up);
  WidthRow->addWidget(UpDown2Down);
  WidthRow->addStretch();
  auto* GutterLayout = new QFormLayout(Gutter);
  GutterLayout->addRow(cbGutterVisible);
  GutterLayout->addRow(QStringLiteral("Gutter Width:"), WidthRow);
  GutterLayout->addRow(cbGutterNumbering);

  cbCompileOnSave = Check(Code, "cbCompileOnSave", "Compile Routine on Save");
  cbDateTime = Check(Code, "cbDateTime", "Show Date and Time while Compile");
  cbShowWelcome = Check(Code, "cbShowWelcome", "Show Welcome dialog at startup");
  cbAskReload = Check(Code, "cbAskReload", "Ask before Reload discards changes");
  cbShowDebugMenu = Check(Code, "cbShowDebugMenu", "Show the Debug menu");
  auto* Groups = new QHBoxLayout;
  Groups->addWidget(Source);
  Groups->addWidget(Gutter);
  auto* CodeLayout = new QVBoxLayout(Code);
  CodeLayout->addWidget(new QLabel(QStringLiteral("Code Editor Font:"), Code));
  CodeLayout->addLayout(FontRow);
  CodeLayout->addLayout(Groups);
  CodeLayout->addWidget(cbCompileOnSave);
  CodeLayout->addWidget(cbDateTime);
  CodeLayout->addWidget(cbShowWelcome);
  CodeLayout->addWidget(cbAskReload);
  CodeLayout->addWidget(cbShowDebugMenu);
  CodeLayout->addStretch();
  PageControl->addTab(Code, QStringLiteral("Code Editor"));

  auto* Buttons = connection::ui::OkCancelRow(this, btnOk, btnCancel);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(PageControl);
  Layout->addLayout(Buttons);
  resize(560, 480);

  // The attribute list, in the preview highlighter's order, with the first one selected.
  for (int I = 0; I < FPreview->AttrCount(); ++I)
    cbxAttrSelect->addItem(QString::fromLatin1(FPreview->Attribute(I)->Name().c_str()));
  // A row change reloads the colour and style controls for the chosen element.
  connect(cbxAttrSelect, &QListWidget::currentRowChanged, this, &TOptionsForm::SelectAttribute);
  // While ShowAttribute pushes an element's colours into the combos, FLoading is set, so the
  // ColorChanged signals this raises are ignored rather than written back. The null check skips
  // rows with no attribute.
  connect(cbxAttrForeground, &TColorCombo::ColorChanged, this, [this](TColor C) {
    if (FLoading) return;
    if (auto* A = FPreview->Attribute(cbxAttrSelect->currentRow())) A->SetForeground(C);
    // Re-showing afterwards updates the Default boxes, which follow whether the new colour is a
    // default one.
    ShowAttribute();
  });
  connect(cbxAttrBackground, &TColorCombo::ColorChanged, this, [this](TColor C) {
    if (FLoading) return;
    if (auto* A = FPreview->Attribute(cbxAttrSelect->currentRow())) A->SetBackground(C);
    ShowAttribute();
  });
  // clicked, unlike toggled, fires only for user clicks, so ShowAttribute's setChecked calls never
  // reach here and no FLoading check is needed. Ticking sets the system text colour; unticking
  // does nothing.
  connect(chbxAttrForeground, &QCheckBox::clicked, this, [this](bool On) {
    if (!On) return;
    if (auto* A = FPreview->Attribute(cbxAttrSelect->currentRow())) A->SetForeground(clWindowText);
    ShowAttribute();
  });
  connect(chbxAttrBackground, &QCheckBox::clicked, this, [this](bool On) {
    if (!On) return;
    if (auto* A = FPreview->Attribute(cbxAttrSelect->currentRow())) A->SetBackground(clWindow);
    ShowAttribute();
  });
  // toggled also fires on setChecked, so StyleToggled checks FLoading to drop the changes
  // ShowAttribute makes.
  connect(cbStyleBold, &QCheckBox::toggled, this, [this](bool On) { StyleToggled(fsBold, On); });
  connect(cbStyleItalic, &QCheckBox::toggled, this, [this](bool On) { StyleToggled(fsItalic, On); });
  connect(cbStyleUnderLine, &QCheckBox::toggled, this, [this](bool On) { StyleToggled(fsUnderline, On); });
  connect(btnChangeFont, &QPushButton::clicked, this, &TOptionsForm::btnChangeFontClick);
  // Selecting row 0 after the connects loads the first element through SelectAttribute.
  cbxAttrSelect->setCurrentRow(0);
  PageControl->setCurrentIndex(0);
  // The panel shows the preview's starting font until Preset supplies the user's.
  SetPanelFont(PreviewFont);
}

// The lexer is deleted later, with the editor as a child of the dialog, after FPreview's
// unique_ptr has already freed the highlighter. Clearing the link first keeps the lexer from
// holding a pointer to freed memory during that teardown.
TOptionsForm::~TOptionsForm() { FLexer->SetHighlighter(nullptr); }

// Returns the form's own highlighter, edited in place; the reference is valid only while the form
// lives.
TSynCustomHighlighter& TOptionsForm::PreviewHighlighter() { return *FPreview; }

// Preset is meant to run before the dialog is shown; showEvent then re-shows the current element
// and the panel font. The welcome and reload boxes show the inverse of DontShowWelcome and
// DontAskReload.
void TOptionsForm::Preset(const TEditorOptions& O, const TSynCustomHighlighter& Colours) {
  cbAutoIndent->setChecked(O.AutoIndent);
  cbSmartTab->setChecked(O.SmartTab);
  cbReplaceTabs->setChecked(O.ReplaceTab);
  edtTabSize->setValue(O.TabSize);
  // Style bits become font flags; e.g. FontStyle = fsBold | fsItalic gives a bold italic font, and
  // Result turns the flags back into bits the same way.
  QFont Font = FixedFont(O.FontName, O.FontSize);
  Font.setBold(O.FontStyle & fsBold);
  Font.setItalic(O.FontStyle & fsItalic);
  Font.setUnderline(O.FontStyle & fsUnderline);
  Font.setStrikeOut(O.FontStyle & fsStrikeOut);
  FLexer->SetBaseFont(Font);
  SetPanelFont(Font);
  cbGutterVisible->setChecked(O.GutterVisible);
  edtGutterWidth->setText(QString::number(O.GutterWidth));
  cbGutterNumbering->setChecked(O.GutterNumbering);
  CopyColors(Colours, *FPreview);
  cbDateTime->setChecked(O.ShowDateTime);
  cbShowWelcome->setChecked(!O.DontShowWelcome);
  cbAskReload->setChecked(!O.DontAskReload);
  cbCompileOnSave->setChecked(O.CompileOnSave);
  cbShowDebugMenu->setChecked(O.ShowDebugMenu);
  // Re-syncs the colour and style controls with the colours just copied in.
  ShowAttribute();
}

// Starts from Base, so fields the form does not show keep their values. Font fields come from
// FPanelFont, not from the lexer.
TEditorOptions TOptionsForm::Result(const TEditorOptions& Base) const {
  TEditorOptions O = Base;
  O.AutoIndent = cbAutoIndent->isChecked();
  O.SmartTab = cbSmartTab->isChecked();
  O.ReplaceTab = cbReplaceTabs->isChecked();
  O.TabSize = edtTabSize->value();
  O.FontName = FPanelFont.family();
  // pointSize() is -1 for a font sized in pixels, so in that case Base's FontSize is kept.
  O.FontSize = FPanelFont.pointSize() > 0 ? FPanelFont.pointSize() : O.FontSize;
  O.GutterVisible = cbGutterVisible->isChecked();
  // Trimmed first, so " 20 " is read as "20".
  O.GutterWidth = static_cast<int>(routines::StrToIntDef(edtGutterWidth->text().trimmed().toStdString(), 0));
  O.GutterNumbering = cbGutterNumbering->isChecked();
  O.ShowDateTime = cbDateTime->isChecked();
  O.CompileOnSave = cbCompileOnSave->isChecked();
  O.DontShowWelcome = !cbShowWelcome->isChecked();
  O.DontAskReload = !cbAskReload->isChecked();
  O.ShowDebugMenu = cbShowDebugMenu->isChecked();
  // Rebuilt from the panel font: a bold, underlined font gives fsBold | fsUnderline, the reverse
  // of Preset.
  O.FontStyle = (FPanelFont.bold() ? fsBold : 0) | (FPanelFont.italic() ? fsItalic : 0) |
                (FPanelFont.underline() ? fsUnderline : 0) | (FPanelFont.strikeOut() ? fsStrikeOut : 0);
  return O;
}

// Each showing returns to the Colors tab and re-syncs the element controls and the font panel, so
// a form that is kept and shown again starts on the first tab.
void TOptionsForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  ShowAttribute();
  PageControl->setCurrentIndex(0);
  SetPanelFont(FPanelFont);
}

// FPanelFont is the only record of the chosen editor font, and Result reads it, so every font
// change must pass through here. The panel text reads like "Courier New 10".
void TOptionsForm::SetPanelFont(const QFont& Font) {
  FPanelFont = Font;
  FontPanel->setFont(Font);
  FontPanel->setText(QStringLiteral("%1 %2").arg(Font.family()).arg(Font.pointSize()));
}

// Cancel leaves everything unchanged. A chosen font updates both the panel and the preview's base
// font. The dialog offers monospaced fonts only.
void TOptionsForm::btnChangeFontClick() {
  bool Ok = false;
  const QFont Chosen = QFontDialog::getFont(&Ok, FPanelFont, this, QStringLiteral("Font"), QFontDialog::MonospacedFonts);
  if (!Ok) return;
  SetPanelFont(Chosen);
  FLexer->SetBaseFont(Chosen);
}

// The row argument is unused; ShowAttribute reads the current row itself.
void TOptionsForm::SelectAttribute(int) { ShowAttribute(); }

void TOptionsForm::ShowAttribute() {
  // When the current row has no attribute, this returns without touching the controls.
  const TSynHighlighterAttributes* A = FPreview->Attribute(cbxAttrSelect->currentRow());
  if (!A) return;
  // FLoading brackets the setters below so the colour and style handlers ignore the signals they
  // raise. No early return lies between setting and clearing it, and any edit must keep it that
  // way.
  FLoading = true;
  cbxAttrForeground->SetColor(A->Foreground());
  cbxAttrBackground->SetColor(A->Background());
  // No colour of its own shows as the default: the editor's text and paper colours apply.
  chbxAttrForeground->setChecked(A->Foreground() == clWindowText || A->Foreground() == clNone);
  chbxAttrBackground->setChecked(A->Background() == clWindow || A->Background() == clNone);
  cbStyleBold->setChecked(A->Style() & fsBold);
  cbStyleItalic->setChecked(A->Style() & fsItalic);
  cbStyleUnderLine->setChecked(A->Style() & fsUnderline);
  FLoading = false;
}

// Sets or clears one bit of the element's style. For example, fsBold with Italic ticked becomes
// fsBold | fsItalic, and unticking Bold then leaves fsItalic.
void TOptionsForm::StyleToggled(unsigned Bit, bool On) {
  if (FLoading) return;
  TSynHighlighterAttributes* A = FPreview->Attribute(cbxAttrSelect->currentRow());
  if (!A) return;
  A->SetStyle(On ? (A->Style() | Bit) : (A->Style() & ~Bit));
}

}  // namespace orvane::routine_editor
