// Orvane Global Editor: browse and edit the globals of a Zelvar server as a tree.
#include <QApplication>
#include <exception>

#include "TGlobalEditorApp.h"

int main(int argc, char** argv) {
  QApplication Application(argc, argv);
  QApplication::setApplicationName("Orvane Global Editor");
  QApplication::setApplicationDisplayName("Orvane Global Editor");
  QApplication::setOrganizationName("Zelvar Group");
  // Matches the installed orvanege.desktop, so the desktop shows its entry's icon and name.
  QGuiApplication::setDesktopFileName("orvanege");
  try {
    orvane::global_editor::app::TGlobalEditorApp Editor;
    if (!Editor.Start()) return 0;
    return Application.exec();
  } catch (const std::exception& Error) {
    orvane::connection::ui::TQtPrompter().ShowException(Error.what());
    return 1;
  }
}
