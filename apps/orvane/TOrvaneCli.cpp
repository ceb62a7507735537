#include "TOrvaneCli.h"
#include "TTransferVerbs.h"

#include "TLineEnds.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "connection/ConnectionStore.h"
#include "connection/ETlsError.h"
#include "connection/SignOn.h"
#include "connection/TZelvarConnect.h"
#include "connection/WireFormat.h"
#include "TSearchVerb.h"

namespace orvane::cli {

using connection::TZelvarConnect;

namespace {

// A verb that reads its own options and arguments.
constexpr std::size_t kOwnArguments = static_cast<std::size_t>(-1);

struct TCommandShape {
  std::size_t Arguments;
  const char* Synopsis;
};

const std::map<std::string, TCommandShape>& Commands() {
  static const std::map<std::string, TCommandShape> Table = {
      {"read", {1, "read EXPR"}},       {"execute", {1, "execute CMD"}}, {"terminal", {1, "terminal CMD"}},
      {"write", {2, "write NAME VALUE"}}, {"kill", {1, "kill REF"}},
      {"search", {kOwnArguments, SearchSynopsis}},
  };
  return Table;
}

// Messages are shown on a terminal: a bare carriage return would overwrite the line.
std::string Printable(std::string Text) {
  std::replace(Text.begin(), Text.end(), '\r', '\n');
  return Text;
}

bool ValidNameSpace(const std::string& Name) {
  if (Name.empty()) return false;
  for (unsigned char C : Name)
    if (C == '"' || C < 32 || C == 127) return false;
  return true;
}

bool ValidPort(const std::string& Text) {
  if (Text.empty() || Text.size() > 5) return false;
  for (char C : Text)
    if (C < '0' || C > '9') return false;
  const int Port = std::stoi(Text);
  return Port >= 1 && Port <= 65535;
}

std::string HeaderText(const std::string& Unit) { return Unit.substr(0, Unit.find('\0')); }

// Overwrites a secret before its memory is released.
void Wipe(std::string& Secret) {
  std::fill(Secret.begin(), Secret.end(), '\0');
  Secret.clear();
}

}  // namespace

std::string TOrvaneCli::Usage() {
  return "usage: orvane [--host H] [--port P] [--namespace NS] [--user U] [--password-file F]\n"
         "              [--tls [--tls-ca F]] [--profile NAME] [--no-signon] [--raw] [--items]\n"
         "              COMMAND ARG...\n"
         "\n"
         "Runs one command on a Zelvar server (or any server speaking its protocol).\n"
         "\n"
         "commands:\n"
         "  read EXPR          prints the value of the M expression\n"
         "  execute CMD        runs the M command line; prints what it writes exactly as the\n"
         "                     server sent it (no line break added between reply chunks)\n"
         "  terminal CMD       runs the M command line; streams what it writes\n"
         "  write NAME VALUE   sets a variable or global node\n"
         "  kill REF           kills a variable or global node\n"
         "  search [--type INT|MAC|INC|MAC,INC|ALL] [--regex] [--case] [--word] MASK TEXT\n"
         "                     prints NAME.TYPE:LINE:TEXT for each line of the routines MASK\n"
         "                     names (\"*\" and \"?\" as wildcards; default types MAC,INC)\n"
         "                     that holds TEXT; the totals go to stderr; exit status 0 found,\n"
         "                     1 not found, 2 bad usage, bad expression or failure, as grep\n" +
         TransferUsage() +
         "\n"
         "options:\n"
         "  --host H           server host name or address (default 127.0.0.1)\n"
         "  --port P           server port (default 5001)\n"
         "  --namespace NS     namespace to work in (default USER)\n"
         "  --tls              connect with TLS; the server's certificate must be trusted by\n"
         "                     the system and name the host (never falls back to plain TCP)\n"
         "  --tls-ca F         with --tls: trust the authorities in the PEM file F instead\n"
         "                     of the system's (implies --tls)\n"
         "  --profile NAME     host, port, namespace and TLS of a saved connection profile\n"
         "                     (options given as well take precedence)\n"
         "  --user U           user name (else $ORVANE_USER, else asked on the terminal)\n"
         "  --password-file F  file holding the password (else $ORVANE_PASSWORD, else asked\n"
         "                     on the terminal without echo); never on the command line\n"
         "  --no-signon        skip signing on (servers without accounts)\n"
         "  --timeout S        give up when the whole run takes more than S seconds\n"
         "                     (default: wait as long as the server works)\n"
         "  --raw              keep the server's CR LF line ends when standard output is not\n"
         "                     a terminal\n"
         "  --items            execute: print each data item (each call of wo^%srv) on a line\n"
         "                     of its own; printed output longer than one reply chunk is\n"
         "                     then cut into lines as well\n"
         "  --help             this text\n"
         "\n"
         "output: execute and terminal print the bytes the server sent. When standard\n"
         "output is not a terminal (a pipe or a file), CR LF line ends become LF, so that\n"
         "grep, diff and wc see plain lines; --raw keeps them as sent.\n"
         "\n"
         "exit status: 0 success, 1 failure (connection, protocol, server error, lost\n"
         "connection), 2 bad usage or missing input, 3 sign-on refused.\n";
}

std::optional<std::string> TOrvaneCli::Parse(const std::vector<std::string>& Arguments, TCliOptions& Options) {
  std::size_t I = 0;
  auto Value = [&](const std::string& Option, std::string& Target) -> std::optional<std::string> {
    if (I + 1 >= Arguments.size()) return "option " + Option + " needs a value";
    Target = Arguments[++I];
    return std::nullopt;
  };
  for (; I < Arguments.size(); ++I) {
    const std::string& Argument = Arguments[I];
    if (Argument.size() < 2 || Argument[0] != '-') break;
    if (Argument == "--") {
      ++I;
      break;
    }
    std::string Text;
    std::optional<std::string> Error;
    if (Argument == "--help" || Argument == "-h") {
      Options.Help = true;
    } else if (Argument == "--host") {
      Error = Value(Argument, Options.Host);
      Options.HostGiven = true;
    } else if (Argument == "--port") {
      Error = Value(Argument, Options.Port);
      Options.PortGiven = true;
    } else if (Argument == "--namespace") {
      Error = Value(Argument, Options.NameSpace);
      Options.NameSpaceGiven = true;
    } else if (Argument == "--user") {
      Error = Value(Argument, Text);
      Options.User = Text;
    } else if (Argument == "--password-file") {
      Error = Value(Argument, Text);
      Options.PasswordFile = Text;
    } else if (Argument == "--profile") {
      Error = Value(Argument, Text);
      Options.Profile = Text;
    } else if (Argument == "--tls") {
      Options.Tls = true;
      Options.TlsGiven = true;
    } else if (Argument == "--tls-ca") {
      Error = Value(Argument, Options.TlsCaFile);
      Options.Tls = true;
      Options.TlsGiven = true;
    } else if (Argument == "--no-signon") {
      Options.SignOn = false;
    } else if (Argument == "--raw") {
      Options.Raw = true;
    } else if (Argument == "--items") {
      Options.Items = true;
    } else if (Argument == "--timeout") {
      Error = Value(Argument, Text);
      if (!Error) {
        const bool Digits = !Text.empty() && Text.size() <= 6 && Text.find_first_not_of("0123456789") == std::string::npos;
        if (!Digits || std::stoi(Text) < 1) return "invalid timeout '" + Text + "'";
        Options.TimeOutSeconds = std::stoi(Text);
      }
    } else if (Argument == "--password" || Argument.rfind("--password=", 0) == 0) {
      // A password in the arguments would be visible to every user of the machine.
      return "passwords are not taken on the command line: use --password-file or ORVANE_PASSWORD";
    } else {
      return "unknown option " + Argument;
    }
    if (Error) return Error;
  }
  if (Options.Help) return std::nullopt;
  if (I >= Arguments.size()) return std::string("no command given");
  Options.Command = Arguments[I++];
  if (IsTransferVerb(Options.Command)) {
    Options.Arguments.assign(Arguments.begin() + static_cast<std::ptrdiff_t>(I), Arguments.end());
    return CheckTransferArguments(Options.Command, Options.Arguments);
  }
  const auto Shape = Commands().find(Options.Command);
  if (Shape == Commands().end()) return "unknown command " + Options.Command;
  Options.Arguments.assign(Arguments.begin() + static_cast<std::ptrdiff_t>(I), Arguments.end());
  if (Shape->second.Arguments == kOwnArguments) {
    routines::TSearchRequest Request;
    return ParseSearchArguments(Options.Arguments, Request);
  }
  if (Options.Arguments.size() != Shape->second.Arguments)
    return std::string("usage: orvane [options] ") + Shape->second.Synopsis;
  return std::nullopt;
}

int TOrvaneCli::Fail(int Code, const std::string& Message) {
  Err("orvane: " + Printable(Message) + "\n");
  return Code;
}

int TOrvaneCli::Run(const std::vector<std::string>& Arguments) {
  TCliOptions Options;
  if (const auto Error = Parse(Arguments, Options)) return Fail(ecUsage, *Error + " (see orvane --help)");
  if (Options.Help) {
    Out(Usage());
    return ecOk;
  }
  if (Options.TimeOutSeconds > 0 && StartWatchdog) StartWatchdog(Options.TimeOutSeconds);
  if (Options.Profile) {
    connection::TConnection Profile;
    if (!connection::LoadConnection(*Options.Profile, Profile))
      return Fail(ecUsage, "no connection profile named '" + *Options.Profile + "'");
    if (!Options.HostGiven) Options.Host = Profile.Host.empty() ? Profile.Address : Profile.Host;
    if (!Options.PortGiven) Options.Port = Profile.Port;
    if (!Options.NameSpaceGiven) Options.NameSpace = Profile.Database;
    if (!Options.TlsGiven) {
      Options.Tls = Profile.UseTls;
      Options.TlsCaFile = Profile.TlsCaFile;
    }
  }
  if (!ValidPort(Options.Port)) return Fail(ecUsage, "invalid port '" + Options.Port + "'");
  // The namespace goes into the command text of the switch: nothing in it may end the string.
  if (!ValidNameSpace(Options.NameSpace)) return Fail(ecUsage, "invalid namespace '" + Options.NameSpace + "'");
  try {
    return RunCommand(Options);
  } catch (const std::exception& Error) {
    return Fail(Options.Command == "search" ? static_cast<int>(seTrouble) : ecFailure, Error.what());
  }
}

int TOrvaneCli::RunCommand(const TCliOptions& Options) {
  // Credentials are settled before connecting, so that a missing one costs no session.
  std::string User;
  std::string Password;
  if (Options.SignOn) {
    if (Options.User) {
      User = *Options.User;
    } else if (const auto FromEnvironment = Environment("ORVANE_USER")) {
      User = *FromEnvironment;
    } else if (const auto Typed = Ask("User: ", true)) {
      User = *Typed;
    } else {
      return Fail(ecUsage, "no user name given (use --user or ORVANE_USER)");
    }
    if (User.empty()) return Fail(ecUsage, "empty user name");
    if (Options.PasswordFile) {
      std::ifstream File(*Options.PasswordFile, std::ios::binary);
      if (!File) return Fail(ecUsage, "cannot read the password file " + *Options.PasswordFile);
      Password.assign(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
      const std::size_t End = Password.find_first_of("\r\n");
      if (End != std::string::npos) Password.resize(End);
    } else if (const auto FromEnvironment = Environment("ORVANE_PASSWORD")) {
      Password = *FromEnvironment;
    } else if (const auto Typed = Ask("Password: ", false)) {
      Password = *Typed;
    } else {
      return Fail(ecUsage, "no password given (use --password-file or ORVANE_PASSWORD)");
    }
  }

  // For search, 1 means that nothing matched: a failure is grep's 2.
  const int Failure = Options.Command == "search" ? static_cast<int>(seTrouble) : ecFailure;
  TZelvarConnect Connect;
  Connect.SetHost(Options.Host);
  Connect.SetServerPort(std::stoi(Options.Port));
  Connect.SetNameSpace(Options.NameSpace);
  Connect.SetUseTls(Options.Tls);
  Connect.SetTlsCaFile(Options.TlsCaFile);
  Connect.SetActive(true);
  const std::string Server = Options.Host + ":" + Options.Port;
  if (!Connect.Active()) {
    Wipe(Password);
    return Fail(Failure, "failed to connect to " + Server + ". Check server is on and license is enough available." +
                             (Options.Tls ? "" : "\n" + connection::NoGreetingHint(Server)));
  }
  auto Lost = [&] { return Fail(Failure, "the connection to " + Server + " was lost"); };
  auto Check = [&](const std::string& Result) -> std::optional<int> {
    if (!Connect.Active()) return Lost();
    if (Connect.LastMarker() != connection::kMarkerOk) return Fail(Failure, "server error: " + HeaderText(Result));
    return std::nullopt;
  };

  const std::string Switch = Connect.Execute("zn \"" + Options.NameSpace + "\"");
  if (!Connect.Active()) return Lost();
  if (Connect.LastMarker() != connection::kMarkerOk)
    return Fail(Failure, "cannot switch to namespace " + Options.NameSpace + ": " + HeaderText(Switch));

  if (Options.SignOn) {
    bool Accepted;
    try {
      Accepted = connection::DatabaseSignOnWith(Connect, User, Password);
    } catch (...) {
      Wipe(Password);
      throw;
    }
    Wipe(Password);
    if (!Connect.Active()) return Lost();
    if (!Accepted) return Fail(ecSignOnRefused, "sign-on refused for user " + User);
  }

  const std::string& Command = Options.Command;
  const std::vector<std::string>& Args = Options.Arguments;
  std::string Result;
  if (Command == "read") {
    Result = Connect.Read(Args[0]);
    if (const auto Code = Check(Result)) return *Code;
    Out(Result + "\n");
  } else if (Command == "execute") {
    // The reply's chunks are joined as they come: a long output arrives cut into chunks
    // wherever the server's chunk was full, and only --items makes each chunk a line.
    TLineEnds Ends;
    const bool Convert = !OutputIsTerminal && !Options.Raw;
    Connect.OnGroupRead = [&](TZelvarConnect& Sender, const std::string& Chunk, bool&) {
      // An error unit ending the command is reported on stderr, not printed as data.
      const std::string& Marker = Sender.LastMarker();
      if (Marker != connection::kMarkerOk && Marker != connection::kMarkerGoOn) return;
      const std::string Text = Options.Items ? Chunk + "\n" : Chunk;
      Out(Convert ? Ends.Feed(Text) : Text);
    };
    Result = Connect.Execute(Args[0]);
    Connect.OnGroupRead = nullptr;
    if (Convert) Out(Ends.Finish());
    if (const auto Code = Check(Result)) return *Code;
  } else if (Command == "terminal") {
    TLineEnds Ends;
    const bool Convert = !OutputIsTerminal && !Options.Raw;
    Connect.OnTerminalOutput = [&](TZelvarConnect&, const std::string& Text) {
      Out(Convert ? Ends.Feed(Text) : Text);
    };
    Result = Connect.ExecuteTerminal(Args[0]);
    Connect.OnTerminalOutput = nullptr;
    if (Convert) Out(Ends.Finish());
    if (const auto Code = Check(Result)) return *Code;
  } else if (Command == "write") {
    Result = Connect.Write(Args[0], Args[1]);
    if (const auto Code = Check(Result)) return *Code;
  } else if (Command == "kill") {
    Result = Connect.Kill(Args[0]);
    if (const auto Code = Check(Result)) return *Code;
  } else if (Command == "search") {
    routines::TSearchRequest Request;
    ParseSearchArguments(Args, Request);
    const int Code = RunSearch(Connect, Request, Out, Err);
    if (Connect.Active()) Connect.SetActive(false);
    return Code;
  } else if (IsTransferVerb(Command)) {
    if (const int Code = RunTransferVerb(Connect, Command, Args, Out, Err)) return Code;
  }
  Connect.SetActive(false);
  return ecOk;
}

}  // namespace orvane::cli
