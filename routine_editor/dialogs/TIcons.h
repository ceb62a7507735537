#pragma once
// The program's pictures: routine type icons and tool button glyphs. Each comes from the
// desktop's icon theme when it has one, else it is drawn here, so the program looks complete
// on a bare system.
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace orvane::routine_editor {

class TIcons {
 public:
  // Index 0 INT, 1 MAC, 2 INC (the routine lists' image order).
  static QIcon Routine(int ImageIndex);
  static QIcon RoutineOfType(const QString& Type);
  // Tool buttons by name: "new", "open", "save", "saveall", "preview", "cut", "copy", "paste",
  // "undo", "redo", "tools", "compile", "reload", "print", "run", "pause", "stepover",
  // "stepinto".
  static QIcon Tool(const QString& Name);
  // The program's own icon and the picture panels of the dialogs.
  static QIcon Application();
  static QPixmap Picture(int Width, int Height);
};

}  // namespace orvane::routine_editor
