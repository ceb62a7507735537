#pragma once
// The verbs of the zelvar program. A verb is a name, a one-line summary and a main; new
// verbs (serve, console, user add, namespace add, init) are added to the table in Verbs.cpp.
#include <string>
#include <vector>

#include "apps/zelvar/CommandLine.h"

namespace zelvar::app {

struct Verb {
  const char* Name;
  const char* Usage;
  const char* Summary;
  int (*Main)(const CommandLine&);
  const char* Details = nullptr;  // what --help adds after the summary: the options
};

const std::vector<Verb>& Verbs();
const Verb* FindVerb(const std::string& name);
int PrintUsage(bool toError);
// For the verbs that run the -x commands and take no other argument: false, with the reason
// printed as "zelvar VERB: ...", when the command line is not so.
bool CommandsOnly(const CommandLine& c, const char* verb);

int RunMain(const CommandLine& c);
int LoadMain(const CommandLine& c);
int CheckMain(const CommandLine& c);
int ServeMain(const CommandLine& c);
int ConsoleMain(const CommandLine& c);
int UserMain(const CommandLine& c);
int NamespaceMain(const CommandLine& c);
int InitMain(const CommandLine& c);

}  // namespace zelvar::app
