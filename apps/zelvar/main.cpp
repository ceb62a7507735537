// zelvar: the Zelvar M server's command-line program.
#include <cstdio>

#include "apps/zelvar/CommandLine.h"
#include "apps/zelvar/Verbs.h"

int main(int argc, char** argv) {
  using namespace zelvar::app;
  CommandLine c = CommandLine::Parse(argc, argv);
  if (!c.Error.empty()) {
    std::fprintf(stderr, "zelvar: %s\n", c.Error.c_str());
    return PrintUsage(true);
  }
  // The routine editor's debugger starts "zelvar -nspace NS -x ..." with no verb: that is
  // the console, so that the job it starts can be caught by a waiting debugger.
  if (c.Verb.empty() && !c.Execute.empty()) return ConsoleMain(c);
  if (c.Verb.empty() || c.Verb == "help") return PrintUsage(c.Verb.empty() && c.Args.empty() ? true : false);
  const Verb* v = FindVerb(c.Verb);
  if (!v) {
    std::fprintf(stderr, "zelvar: unknown verb %s\n", c.Verb.c_str());
    return PrintUsage(true);
  }
  if (!c.Args.empty() && c.Args[0] == "--help") {
    std::printf("usage: zelvar %s\n%s\n", v->Usage, v->Summary);
    if (v->Details) std::printf("\n%s", v->Details);
    return 0;
  }
  return v->Main(c);
}
