#pragma once
// "Search Text in Routines": the editor's find dialog with the routine name or mask, its
// history, and the type of routines to search; the direction, the origin and the scope of a
// search in one text are hidden.
#include <QString>

#include "routine_editor/ui/TSearchDialogs.h"

class QComboBox;
class QLabel;

namespace orvane::routine_editor {

class TRoutineSearchDialog : public TSearchTextDialog {
 public:
  explicit TRoutineSearchDialog(QWidget* Parent = nullptr);

  // The mask history: set from a text of lines (CR LF or LF); out as its first 10 items
  // joined with CR LF.
  void SetMaskHistory(const QString& Lines);
  QString MaskHistory() const;

  QComboBox* cbName;
  QComboBox* cbType;
  QLabel* imgPicture;

 protected:
  // Closing with OK puts the search text and the mask at the top of their histories.
  void done(int Result) override;
};

}  // namespace orvane::routine_editor
