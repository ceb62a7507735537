#include "apps/orvane/TTransferVerbs.h"

#include <chrono>
#include <stdexcept>

#include "connection/MatchString.h"
#include "connection/TZelvarConnect.h"
#include "interchange/Transfer.h"
#include "routines/RoutineIdentity.h"

namespace orvane::cli {

using namespace orvane::interchange;

namespace {

struct TTransferArguments {
  std::optional<std::string> Layout;
  std::string Header;
  bool AutoLoad = false;
  std::optional<std::string> Overwrite;
  bool Compile = true;
  std::string File;
  std::vector<std::string> Items;
};

// Options come first, then FILE, then the items.
std::optional<std::string> ParseArguments(const std::string& Command, const std::vector<std::string>& Arguments,
                                          TTransferArguments& Out) {
  const bool Export = Command.rfind("export-", 0) == 0;
  const bool Routines = Command.find("routines") != std::string::npos;
  std::size_t I = 0;
  for (; I < Arguments.size(); ++I) {
    const std::string& A = Arguments[I];
    if (A == "--") {
      ++I;
      break;
    }
    if (A.size() < 2 || A.rfind("--", 0) != 0) break;
    auto Value = [&]() -> std::optional<std::string> {
      if (I + 1 >= Arguments.size()) return std::nullopt;
      return Arguments[++I];
    };
    if (A == "--layout") {
      Out.Layout = Value();
      if (!Out.Layout) return "option --layout needs a value";
      const bool Known = Routines ? RoutineLayoutFromName(*Out.Layout).has_value()
                                  : GlobalLayoutFromName(*Out.Layout).has_value();
      if (!Known)
        return "unknown layout '" + *Out.Layout + "' (" +
               (Routines ? "ansi, msm or cache" : "cache-stream, msm-stream, cache-variable or msm-variable") + ")";
    } else if (Export && A == "--header") {
      const auto Text = Value();
      if (!Text) return "option --header needs a value";
      Out.Header = *Text;
    } else if (Export && A == "--autoload") {
      Out.AutoLoad = true;
    } else if (!Export && Routines && A == "--overwrite") {
      Out.Overwrite = Value();
      if (!Out.Overwrite || (*Out.Overwrite != "all" && *Out.Overwrite != "none"))
        return "option --overwrite takes all or none";
    } else if (!Export && Routines && A == "--no-compile") {
      Out.Compile = false;
    } else {
      return "unknown option " + A + " for " + Command;
    }
  }
  if (I >= Arguments.size()) return Command + " needs a FILE";
  Out.File = Arguments[I++];
  Out.Items.assign(Arguments.begin() + static_cast<std::ptrdiff_t>(I), Arguments.end());
  if (Export && Out.Items.empty()) return Command + (Routines ? " needs at least one ROUTINE" : " needs at least one GLOBAL");
  if (!Export && !Out.Items.empty()) return Command + " takes only FILE";
  if (Export && !Routines && Out.AutoLoad && Out.Layout && !IsStreamLayout(*GlobalLayoutFromName(*Out.Layout)))
    return "Autoimport header requires one of stream format, select one again.";
  return std::nullopt;
}

// A transfer's control that reports progress on stderr at most once a second.
TTransferControl ProgressOnErr(const std::function<void(const std::string&)>& Err, std::string Verb, std::string Unit) {
  TTransferControl Control;
  Control.OnProgress = [&Err, Verb = std::move(Verb), Unit = std::move(Unit),
                        Last = std::chrono::steady_clock::now()](const std::string& Item, std::size_t Done) mutable {
    const auto Now = std::chrono::steady_clock::now();
    if (Now - Last < std::chrono::seconds(1)) return;
    Last = Now;
    Err(Verb + ": " + std::to_string(Done) + " " + Unit + " (" + Item + ")\n");
  };
  return Control;
}

int ExportRoutinesVerb(connection::TZelvarConnect& Connection, const TTransferArguments& A,
                       const std::function<void(const std::string&)>& Err) {
  std::vector<TRoutineItem> Items;
  for (const std::string& Text : A.Items) {
    TRoutineItem Item = SplitRoutineItem(Text);
    if (Item.Type != "INT" && Item.Type != "MAC" && Item.Type != "INC") {
      Err("orvane: unknown routine type in '" + Text + "'\n");
      return 1;
    }
    if (Item.Name.find_first_of("*?") != std::string::npos) {
      const auto Names = ListRoutines(Connection, Item.Type, Item.Name);
      if (Names.empty()) {
        Err("orvane: no " + Item.Type + " routine matches " + Item.Name + "\n");
        return 1;
      }
      for (const std::string& Name : Names) Items.push_back({Name, Item.Type});
      continue;
    }
    if (!routines::IsValidRoutineName(Item.Name)) {
      Err("orvane: invalid routine name '" + Item.Name + "'\n");
      return 1;
    }
    const std::string Exists = Connection.Read("$$EXIST^%R(\"" + Item.Name + "." + Item.Type + "\",$znspace)");
    if (!Connection.Active()) throw EInterchangeError("The connection to the server was lost.");
    if (routines::LeadingInteger(Exists) == 0) {
      Err("orvane: routine " + Item.Name + "." + Item.Type + " does not exist\n");
      return 1;
    }
    Items.push_back(std::move(Item));
  }
  TRoutineExportOptions Options;
  Options.Layout = A.AutoLoad ? rlANSI : RoutineLayoutFromName(A.Layout.value_or("ansi")).value();
  Options.HeaderText = A.Header;
  Options.AutoLoad = A.AutoLoad;
  TTransferControl Control = ProgressOnErr(Err, "export-routines", "routines");
  const TTransferResult Result = ExportRoutines(Connection, A.File, Items, Options, Control);
  Err("export-routines: " + std::to_string(Result.Items) + " routines written to " + A.File + "\n");
  return 0;
}

int ImportRoutinesVerb(connection::TZelvarConnect& Connection, const TTransferArguments& A,
                       const std::function<void(const std::string&)>& Out,
                       const std::function<void(const std::string&)>& Err) {
  TRoutineImportOptions Options;
  if (A.Layout) {
    Options.Layout = *RoutineLayoutFromName(*A.Layout);
  } else {
    Options.Layout = PreviewRoutineFile(A.File).Detected.value_or(rlANSI);
  }
  const TRoutineFileList List = ListRoutineFile(A.File, Options.Layout);
  for (const TRoutineHeader& Bad : List.Invalid) Err("Routine \"" + Bad.Item() + "\" is invalid name.\n");
  Options.Overwrite = A.Overwrite.value_or("all") == "none" ? opDontOverwrite : opOverwriteAll;
  Options.Compile = A.Compile;
  Err("import-routines: " + std::to_string(List.Routines.size()) + " routines in " + A.File + " (" +
      RoutineLayoutName(Options.Layout) + ")\n");
  TTransferControl Control = ProgressOnErr(Err, "import-routines", "routines");
  const TTransferResult Result = ImportRoutines(
      Connection, A.File, Options,
      [&](const std::string& Text) { Out(Text.empty() || Text.back() != '\n' ? Text + "\n" : Text); }, Control);
  Err("import-routines: " + std::to_string(Result.Items) + " imported, " + std::to_string(Result.Skipped) +
      " skipped, " + std::to_string(Result.Failed) + " failed\n");
  return Result.Failed || !List.Invalid.empty() ? 1 : 0;
}

int ExportGlobalsVerb(connection::TZelvarConnect& Connection, const TTransferArguments& A,
                      const std::function<void(const std::string&)>& Err) {
  std::vector<std::string> Globals;
  std::vector<std::string> Listed;
  bool HaveList = false;
  for (const std::string& Text : A.Items) {
    std::string Name = routines::Trim(Text);
    if (!Name.empty() && Name[0] != '^') Name = "^" + Name;
    if (Name.find_first_of("*?") != std::string::npos) {
      if (!HaveList) {
        Listed = ListGlobals(Connection, "");
        HaveList = true;
      }
      std::size_t Before = Globals.size();
      for (const std::string& G : Listed) {
        const std::string Full = !G.empty() && G[0] != '^' ? "^" + G : G;
        if (connection::MatchString(Full, Name, true, '?', '*')) Globals.push_back(Full);
      }
      if (Globals.size() == Before) {
        Err("orvane: no global matches " + Name + "\n");
        return 1;
      }
      continue;
    }
    if (Name.find('(') != std::string::npos || !IsLiteralGlobalReference(Name)) {
      Err("orvane: '" + Text + "' is not a global name\n");
      return 1;
    }
    Globals.push_back(Name);
  }
  TGlobalExportOptions Options;
  Options.Layout = A.Layout ? *GlobalLayoutFromName(*A.Layout) : (A.AutoLoad ? glCacheStream : glCacheVariable);
  Options.HeaderText = A.Header;
  Options.AutoLoad = A.AutoLoad;
  TTransferControl Control = ProgressOnErr(Err, "export-globals", "nodes");
  const TTransferResult Result = ExportGlobals(Connection, A.File, Globals, Options, Control);
  Err("export-globals: " + std::to_string(Result.Items) + " nodes of " + std::to_string(Globals.size()) +
      " globals written to " + A.File + " (" + GlobalLayoutName(Options.Layout) + ")\n");
  return 0;
}

int ImportGlobalsVerb(connection::TZelvarConnect& Connection, const TTransferArguments& A,
                      const std::function<void(const std::string&)>& Err) {
  TGlobalImportOptions Options;
  // Files of other systems carry no tag: they are stream files.
  Options.Layout = A.Layout ? *GlobalLayoutFromName(*A.Layout) : DetectGlobalLayout(A.File).value_or(glCacheStream);
  TTransferControl Control = ProgressOnErr(Err, "import-globals", "nodes");
  const TTransferResult Result = ImportGlobals(Connection, A.File, Options, Control);
  Err("import-globals: " + std::to_string(Result.Items) + " nodes imported, " + std::to_string(Result.Skipped) +
      " references skipped (" + GlobalLayoutName(Options.Layout) + ")\n");
  return 0;
}

}  // namespace

bool IsTransferVerb(const std::string& Command) {
  return Command == "export-routines" || Command == "import-routines" || Command == "export-globals" ||
         Command == "import-globals";
}

std::string TransferUsage() {
  return "  export-routines [--layout ansi|msm|cache] [--header TEXT] [--autoload] FILE ROUTINE...\n"
         "                     writes routines (NAME, NAME.TYPE or a mask with * and ?; INT\n"
         "                     when no type) to a routine interchange file\n"
         "  import-routines [--layout ansi|msm|cache] [--overwrite all|none] [--no-compile] FILE\n"
         "                     loads the routines of a file (layout from its format tag)\n"
         "  export-globals [--layout cache-stream|msm-stream|cache-variable|msm-variable]\n"
         "                 [--header TEXT] [--autoload] FILE GLOBAL...\n"
         "                     writes globals (names with or without ^, or masks)\n"
         "  import-globals [--layout ...] FILE\n"
         "                     loads the nodes of a global file (layout from its format\n"
         "                     tag, a stream file when it has none)\n";
}

std::optional<std::string> CheckTransferArguments(const std::string& Command, const std::vector<std::string>& Arguments) {
  TTransferArguments Parsed;
  return ParseArguments(Command, Arguments, Parsed);
}

int RunTransferVerb(connection::TZelvarConnect& Connection, const std::string& Command,
                    const std::vector<std::string>& Arguments, const std::function<void(const std::string&)>& Out,
                    const std::function<void(const std::string&)>& Err) {
  TTransferArguments A;
  if (const auto Error = ParseArguments(Command, Arguments, A)) {
    Err("orvane: " + *Error + "\n");
    return 2;
  }
  try {
    if (Command == "export-routines") return ExportRoutinesVerb(Connection, A, Err);
    if (Command == "import-routines") return ImportRoutinesVerb(Connection, A, Out, Err);
    if (Command == "export-globals") return ExportGlobalsVerb(Connection, A, Err);
    return ImportGlobalsVerb(Connection, A, Err);
  } catch (const std::exception& Error) {
    Err("orvane: " + std::string(Error.what()) + "\n");
    return 1;
  }
}

}  // namespace orvane::cli
