#pragma once
// "Select Globals": the Open Routine dialog re-captioned for globals. It lists the global
// names of the connection's namespace from ^$G instead of routine names, filtered by the mask
// in the name box, and has no routine type.
#include "routine_editor/dialogs/TRoutinesForm.h"

namespace orvane::interchange::ui {

class TOpenGlobalsForm : public routine_editor::TOpenRoutineForm {
  Q_OBJECT

 public:
  explicit TOpenGlobalsForm(routines::TRoutineStore& Store, QWidget* Parent = nullptr);

  void FillRoutineList() override;
};

}  // namespace orvane::interchange::ui
