/*
 * Turns the routine picker into a global picker. The constructor relabels the base form's labels
 * by their text and hides the type box. FillRoutineList fills the list by walking ^$G on the
 * connection with $Order, keeping the names the mask admits.
 */
#include "interchange/ui/TOpenGlobalsForm.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <exception>

#include "connection/MatchString.h"
#include "connection/Prompter.h"
#include "connection/TZelvarConnect.h"
#include "connection/ui/Latin1.h"
#include "routines/RoutineIdentity.h"
#include "routines/RoutineText.h"
#include "routines/TRoutineStore.h"

namespace orvane::interchange::ui {

using connection::ui::FromQ;
using connection::ui::ToQ;

namespace {
// The name inside an M string literal: quotes doubled, so a name can never end the literal.
std::string Quoted(const std::string& Text) {
  // For example, a"b becomes a""b.
  std::string Result;
  for (char C : Text) {
    Result += C;
    if (C == '"') Result += '"';
  }
  return Result;
}
}  // namespace

TOpenGlobalsForm::TOpenGlobalsForm(routines::TRoutineStore& Store, QWidget* Parent)
    : TOpenRoutineForm(Store, QStringLiteral("OpenGlobalsForm"), Parent) {
  setWindowTitle(QStringLiteral("Select Globals"));
  for (QLabel* Label : findChildren<QLabel*>()) {
    if (Label->text() == QLatin1String("Available Routines:"))
      Label->setText(QStringLiteral("Available Globals:"));
    else if (Label->text() == QLatin1String("Routine Name or Mask:"))
      Label->setText(QStringLiteral("Global Name or Mask:"));
    else if (Label->buddy() == cbType) {
      Label->setVisible(false);
      Label->setEnabled(false);
    }
  }
  cbType->setVisible(false);
  cbType->setEnabled(false);
}

void TOpenGlobalsForm::FillRoutineList() {
  connection::THourglass Wait(Store().Prompter());
  const std::string Mask = routines::Trim(NameText());
  // A mask without * or ? filters nothing, so every global is listed.
  const bool Wild = Mask.find_first_of("*?") != std::string::npos;
  lwNames->clear();
  FBusy = true;
  lwNames->setUpdatesEnabled(false);
  try {
    connection::TZelvarConnect& Connection = Store().Connection();
    std::string Name;
    for (;;) {
      // Each read passes the previous name, starting from the empty string, and returns the next
      // one; an empty reply ends the walk.
      Name = Connection.Read("$o(^$G(\"" + Quoted(Name) + "\"))");
      if (Name.empty()) break;
      // A mask typed without the "^" matches the name without it as well.
      const bool Listed = !Wild || connection::MatchString(Name, Mask, true, '?', '*') ||
                          (Mask[0] != '^' && Name[0] == '^' &&
                           connection::MatchString(Name.substr(1), Mask, true, '?', '*'));
      if (Listed) lwNames->addItem(ToQ(Name));
    }
  } catch (const std::exception& Error) {
    // The names read so far stay; the dialog stays usable.
    Store().Prompter().Error(std::string("Error occured while read global names.\r\n") + Error.what(),
                             FromQ(windowTitle()));
  }
  // Also reached after a caught error, since the catch does not rethrow, so updates and FBusy are
  // restored in that case too.
  lwNames->setUpdatesEnabled(true);
  FBusy = false;
}

}  // namespace orvane::interchange::ui
