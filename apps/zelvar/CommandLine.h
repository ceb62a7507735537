#pragma once
// The zelvar program's command line: a verb, options shared by all verbs, the rest.
//   zelvar VERB [--data DIR] [-nspace NS] [-x TEXT]... [ARG]...
#include <optional>
#include <string>
#include <vector>

namespace zelvar::app {

struct CommandLine {
  std::string Verb;
  std::string DataDir;            // empty: the user's default
  std::string Namespace = "USER";
  std::vector<std::string> Execute;  // -x texts, in order
  std::vector<std::string> Args;     // everything else
  std::string Error;                 // why the line could not be read; empty when it could

  static CommandLine Parse(int argc, char** argv);
};

}  // namespace zelvar::app
