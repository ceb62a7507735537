/*
 * Holds the table of verbs that the program dispatches on, a lookup by name, the usage text built
 * from that table, and the argument check shared by the verbs that only run -x commands. Verbs()
 * builds the table once and returns a reference to it. FindVerb and PrintUsage both walk that
 * table, so the order of its rows is the order of the usage listing. A new row is found by name
 * and listed in the usage with nothing else to change. PrintUsage's return value doubles as the
 * exit status: 2 when it prints to stderr, 0 to stdout.
 */
#include "apps/zelvar/Verbs.h"

#include <cstdio>

namespace zelvar::app {

const std::vector<Verb>& Verbs() {
  // A function-local static is built on the first call and lives for the whole program. So the
  // pointers FindVerb returns never dangle. Rows without a fifth field keep Details as nullptr, so
  // only serve prints an options block under --help.
  static const std::vector<Verb> verbs = {
      {"run", "run [-nspace NS] -x \"M commands\"...",
       "execute M commands with this terminal as the principal device", RunMain},
      {"load", "load [-nspace NS] FILE...", "store routine files (.m .int .mac .inc) in the namespace", LoadMain},
      {"check", "check FILE...", "parse routine files and report every error as NAME.TYPE(LINE) : message",
       CheckMain},
      {"serve", "serve [--address A] [--port P] [--redirect] [--no-auth [--allow-unauthenticated-remote]] [--sign-on-deadline S] [--files-root DIR] [--tls-cert FILE --tls-key FILE]",
       "run the server for the tools (stop with Ctrl-C or SIGTERM)", ServeMain,
       "options:\n"
       "  --address A            the address to listen on (default 127.0.0.1)\n"
       "  --port P               the protocol port (default 5001)\n"
       "  --redirect             greet with a redirect to the job port\n"
       "  --job-port P           the job port of --redirect (default: a free one)\n"
       "  --max-sessions N       signed-on sessions at most (default 256); connections still\n"
       "                         signing on do not count\n"
       "  --max-signing-on N     connections not yet signed on at most (default 1024); beyond,\n"
       "                         the oldest of them is closed\n"
       "  --sign-on-deadline S   seconds a connection has to sign on before it is closed\n"
       "                         (default 10; decimals allowed)\n"
       "  --files-root DIR       the folder sequential files of OPEN live in (default: files/\n"
       "                         in the data directory); M code cannot open a path outside it\n"
       "  --no-auth              every session counts as signed on (local tests only)\n"
       "  --allow-unauthenticated-remote\n"
       "                         allow --no-auth on an address other than loopback\n"
       "  --verbose              log every request\n"},
      {"console", "console [-nspace NS] -x \"M commands\"...",
       "run M commands in a new job of the running server on this terminal", ConsoleMain},
      {"user", "user add NAME [--password-file F] | remove NAME | list", "manage the accounts that may sign on",
       UserMain},
      {"namespace", "namespace add NAME | list", "manage namespaces", NamespaceMain},
      {"init", "init [--user NAME [--generate-password]] [--samples]",
       "prepare a data directory, optionally with an account and the samples", InitMain},
  };
  return verbs;
}

// A linear search over the table by exact, case-sensitive name. It returns nullptr when nothing
// matches, and the first row wins if two share a name.
const Verb* FindVerb(const std::string& name) {
  for (const Verb& v : Verbs())
    if (name == v.Name) return &v;
  return nullptr;
}

// Execute is checked before Args, so a bare "zelvar run" reports "nothing to run" rather than a
// stray argument. Only the first unexpected argument is named.
bool CommandsOnly(const CommandLine& c, const char* verb) {
  if (c.Execute.empty()) {
    std::fprintf(stderr, "zelvar %s: nothing to run; give M commands with -x \"...\"\n", verb);
    return false;
  }
  if (!c.Args.empty()) {
    std::fprintf(stderr, "zelvar %s: unexpected argument %s\n", verb, c.Args[0].c_str());
    return false;
  }
  return true;
}

// toError selects both the stream and the returned status: stderr and 2 after a mistake, stdout
// and 0 for an asked-for help.
int PrintUsage(bool toError) {
  std::FILE* out = toError ? stderr : stdout;
  std::fprintf(out, "usage: zelvar VERB [--data DIR] [options]\n\nverbs:\n");
  // %-38s pads each usage to 38 columns so the summaries line up. A longer usage, such as serve's,
  // is not cut or wrapped; it just pushes its summary further right.
  for (const Verb& v : Verbs()) std::fprintf(out, "  zelvar %-38s %s\n", v.Usage, v.Summary);
  std::fprintf(out,
               "\noptions:\n"
               "  --data DIR   the data directory (default $XDG_DATA_HOME/zelvar)\n"
               "  -nspace NS   the namespace to work in (default USER)\n"
               "\nzelvar -nspace NS -x \"M commands\"... without a verb is zelvar console.\n");
  return toError ? 2 : 0;
}

}  // namespace zelvar::app
