// Orvane Global Editor: browse and edit the globals of a Zelvar server as a tree.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <exception>

#include "apps/orvanege/TGlobalEditorApp.h"

namespace {

const char* const Usage =
    "Usage: orvanege [-h | --help]\n"
    "\n"
    "Orvane Global Editor: browse and edit the globals of a Zelvar server (or any server\n"
    "speaking its protocol) as a tree. It takes no arguments: at start it asks for a\n"
    "connection profile and signs on.\n"
    "\n"
    "  -h, --help       show this text\n";

}  // namespace

int main(int argc, char** argv) {
  // Before the application object: the usage needs no display.
  for (int I = 1; I < argc; ++I)
    if (std::strcmp(argv[I], "-h") == 0 || std::strcmp(argv[I], "--help") == 0 ||
        std::strcmp(argv[I], "-?") == 0) {
      std::fputs(Usage, stdout);
      return 0;
    }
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
