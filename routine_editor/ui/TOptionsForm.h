#pragma once
// "Options": colours per highlighter attribute with a live preview, and the code editor's
// font, tab, gutter and behaviour settings.
#include <QDialog>
#include <memory>

#include "routine_editor/ui/TEditorOptions.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace orvane::highlight {
class TSynCustomHighlighter;
class TSynMumpsMAC;
namespace qsci {
class TSynQsciLexer;
}
}  // namespace orvane::highlight

namespace orvane::routine_editor {

class TColorCombo;
class TRoutineEditor;

class TOptionsForm : public QDialog {
 public:
  explicit TOptionsForm(QWidget* Parent = nullptr);
  ~TOptionsForm() override;

  // Presets the controls from the settings and the user's colours.
  void Preset(const TEditorOptions& Options, const highlight::TSynCustomHighlighter& Colours);
  // The settings as the controls show them (the values OK stores).
  TEditorOptions Result(const TEditorOptions& Base) const;
  // The preview highlighter, holding the colours as edited.
  highlight::TSynCustomHighlighter& PreviewHighlighter();

  void SelectAttribute(int Index);
  void btnChangeFontClick();
  void SetPanelFont(const QFont& Font);

  QTabWidget* PageControl;
  QListWidget* cbxAttrSelect;
  TColorCombo* cbxAttrForeground;
  TColorCombo* cbxAttrBackground;
  QCheckBox* chbxAttrForeground;
  QCheckBox* chbxAttrBackground;
  QCheckBox* cbStyleBold;
  QCheckBox* cbStyleItalic;
  QCheckBox* cbStyleUnderLine;
  TRoutineEditor* SynEdit;
  QLabel* FontPanel;
  QPushButton* btnChangeFont;
  QCheckBox* cbAutoIndent;
  QCheckBox* cbSmartTab;
  QCheckBox* cbReplaceTabs;
  QSpinBox* edtTabSize;
  QCheckBox* cbGutterVisible;
  QLineEdit* edtGutterWidth;
  QToolButton* UpDown2Up;
  QToolButton* UpDown2Down;
  QCheckBox* cbGutterNumbering;
  QCheckBox* cbCompileOnSave;
  QCheckBox* cbDateTime;
  QCheckBox* cbShowWelcome;
  QCheckBox* cbAskReload;
  QCheckBox* cbShowDebugMenu;
  QPushButton* btnOk;
  QPushButton* btnCancel;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void StyleToggled(unsigned Bit, bool On);
  void ShowAttribute();

  std::unique_ptr<highlight::TSynMumpsMAC> FPreview;
  highlight::qsci::TSynQsciLexer* FLexer;
  QFont FPanelFont;
  bool FLoading = false;
};

}  // namespace orvane::routine_editor
