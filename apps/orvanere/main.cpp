// orvanere: the Orvane Routine Editor.
//
//   orvanere [--profile NAME]
//
// --profile NAME connects with the saved connection profile NAME instead of asking with the
// Select Connection dialog first (the dialog comes back when that connection fails). Any
// argument skips the welcome dialog.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <exception>

#include "connection/ConnectionStore.h"
#include "connection/ui/Latin1.h"
#include "routine_editor/TIcons.h"
#include "routine_editor/TMainForm.h"

using namespace orvane;

int main(int argc, char* argv[]) {
  QApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Orvane Routine Editor"));
  QApplication::setApplicationDisplayName(QStringLiteral("Orvane Routine Editor"));
  QApplication::setWindowIcon(routine_editor::TIcons::Application());

  QCommandLineParser Parser;
  Parser.setApplicationDescription(QStringLiteral("Orvane Routine Editor: edit M routines stored on a Zelvar server."));
  Parser.addHelpOption();
  QCommandLineOption Profile(QStringLiteral("profile"), QStringLiteral("Connect with the saved profile <name>."),
                             QStringLiteral("name"));
  Parser.addOption(Profile);
  Parser.process(App);

  routine_editor::TMainFormSetup Setup;
  Setup.SkipWelcome = argc > 1;
  routine_editor::TMainForm* Window = nullptr;
  if (Parser.isSet(Profile)) {
    const std::string Name = connection::ui::FromQ(Parser.value(Profile));
    // The named profile is tried once; after that the user chooses with the dialog.
    auto Used = std::make_shared<bool>(false);
    Setup.PickProfile = [Name, Used, &Window]() {
      connection::ui::TProfilePick Pick;
      connection::TConnection Stored;
      if (!*Used && connection::LoadConnection(Name, Stored)) {
        *Used = true;
        Stored.Name = Name;
        Pick.Choice = connection::ui::TProfileChoice::Selected;
        Pick.Profile = Stored;
        return Pick;
      }
      *Used = true;
      return Window->PickProfileDialog();
    };
  }
  try {
    routine_editor::TMainForm Main(Setup);
    Window = &Main;
    Main.show();
    return App.exec();
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "orvanere: %s\n", Error.what());
    return 1;
  }
}
