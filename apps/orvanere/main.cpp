// orvanere: the Orvane Routine Editor.
//
//   orvanere [--profile NAME [--host HOST] [--port PORT] [--namespace NS] [--user USER]]
//
// --profile NAME connects with the saved connection profile NAME instead of asking with the
// Select Connection dialog first (the dialog comes back when that connection fails). With
// --host, --port or --namespace the profile is first saved with those values (created when
// missing), so a script can start the editor on its own server; when another profile already
// names that server and namespace, that one is used instead of a new copy. --user proposes
// USER at the sign-on. Any argument skips the welcome dialog.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <string>
#include <exception>

#include "connection/ConnectionStore.h"
#include "connection/ui/Latin1.h"
#include "routine_editor/dialogs/TIcons.h"
#include "routine_editor/ui/TMainForm.h"

using namespace orvane;

namespace {
const char* const Usage =
    "Usage: orvanere [--profile NAME [--host HOST] [--port PORT] [--namespace NS] [--user USER]]\n"
    "Orvane Routine Editor: edit M routines stored on a Zelvar server.\n\n"
    "  --profile NAME   connect with the saved connection profile NAME\n"
    "  --host HOST      with --profile: save HOST into the profile first\n"
    "  --port PORT      with --profile: save PORT into the profile first\n"
    "  --namespace NS   with --profile: save NS into the profile first\n"
    "  --user USER      with --profile: the user name the sign-on proposes\n"
    "  -h, --help       show this text\n";
}  // namespace

int main(int argc, char* argv[]) {
  // The usage needs no display.
  for (int I = 1; I < argc; ++I) {
    const std::string Arg = argv[I];
    if (Arg == "-h" || Arg == "--help" || Arg == "-?") {
      std::fputs(Usage, stdout);
      return 0;
    }
  }
  QApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Orvane Routine Editor"));
  QApplication::setApplicationDisplayName(QStringLiteral("Orvane Routine Editor"));
  QApplication::setWindowIcon(routine_editor::TIcons::Application());
  // Matches the installed orvanere.desktop, so the desktop shows its entry's icon and name.
  QGuiApplication::setDesktopFileName(QStringLiteral("orvanere"));

  QCommandLineParser Parser;
  Parser.setApplicationDescription(QStringLiteral("Orvane Routine Editor: edit M routines stored on a Zelvar server."));
  QCommandLineOption Profile(QStringLiteral("profile"), QStringLiteral("Connect with the saved profile <name>."),
                             QStringLiteral("name"));
  Parser.addOption(Profile);
  QCommandLineOption Host(QStringLiteral("host"), QStringLiteral("Server host saved into the profile."), QStringLiteral("host"));
  QCommandLineOption Port(QStringLiteral("port"), QStringLiteral("Server port saved into the profile."), QStringLiteral("port"));
  QCommandLineOption Namespace(QStringLiteral("namespace"), QStringLiteral("Namespace saved into the profile."),
                               QStringLiteral("namespace"));
  QCommandLineOption User(QStringLiteral("user"), QStringLiteral("User name the sign-on proposes."), QStringLiteral("user"));
  Parser.addOptions({Host, Port, Namespace, User});
  Parser.process(App);

  std::string ProfileName = Parser.isSet(Profile) ? connection::ui::FromQ(Parser.value(Profile)) : std::string();
  if (Parser.isSet(Profile) && (Parser.isSet(Host) || Parser.isSet(Port) || Parser.isSet(Namespace))) {
    connection::TConnection Saved;
    Saved.Name = ProfileName;
    const bool Existed = connection::LoadConnection(Saved.Name, Saved);
    const connection::TConnection Stored = Saved;
    if (Parser.isSet(Host)) Saved.Host = connection::ui::FromQ(Parser.value(Host));
    if (Parser.isSet(Port)) Saved.Port = connection::ui::FromQ(Parser.value(Port));
    if (Parser.isSet(Namespace)) Saved.Database = connection::ui::FromQ(Parser.value(Namespace));
    if (Saved.Port.empty()) Saved.Port = "5001";
    const bool Unchanged = Existed && Stored.Host == Saved.Host && Stored.Address == Saved.Address &&
                           Stored.Port == Saved.Port && Stored.Database == Saved.Database;
    // Every start of a script would otherwise leave one more profile for the same server.
    connection::TConnection Same;
    if (!Unchanged && connection::FindConnection(Saved, Same)) {
      ProfileName = Same.Name;
    } else if (!Unchanged && !connection::SaveConnection(Saved)) {
      std::fprintf(stderr, "orvanere: \"%s\" cannot be a connection profile name\n", Saved.Name.c_str());
      return 2;
    }
  }
  if (!ProfileName.empty() && Parser.isSet(User))
    connection::SaveConnectionUserName(ProfileName, connection::ui::FromQ(Parser.value(User)));

  routine_editor::TMainFormSetup Setup;
  Setup.SkipWelcome = argc > 1;
  routine_editor::TMainForm* Window = nullptr;
  if (Parser.isSet(Profile)) {
    const std::string Name = ProfileName;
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
