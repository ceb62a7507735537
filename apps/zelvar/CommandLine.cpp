#include "apps/zelvar/CommandLine.h"

#include <cctype>

namespace zelvar::app {

CommandLine CommandLine::Parse(int argc, char** argv) {
  CommandLine c;
  int i = 1;
  if (i < argc && argv[i][0] != '-') c.Verb = argv[i++];
  for (; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* what) -> std::optional<std::string> {
      if (i + 1 >= argc) {
        c.Error = std::string(what) + " needs a value";
        return std::nullopt;
      }
      return std::string(argv[++i]);
    };
    if (a == "--data" || a == "-data") {
      if (auto v = value(a.c_str())) c.DataDir = *v;
    } else if (a.rfind("--data=", 0) == 0) {
      c.DataDir = a.substr(7);
    } else if (a == "-nspace" || a == "--nspace" || a == "-U") {
      if (auto v = value(a.c_str())) {
        c.Namespace = *v;
        for (char& ch : c.Namespace) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      }
    } else if (a == "-x" || a == "--execute") {
      if (auto v = value(a.c_str())) c.Execute.push_back(*v);
    } else if (a == "-h" || a == "--help") {
      c.Args.insert(c.Args.begin(), "--help");
    } else if (a == "--") {
      for (++i; i < argc; ++i) c.Args.push_back(argv[i]);
    } else if (a.size() > 1 && a[0] == '-' && c.Verb.empty()) {
      c.Error = "unknown option " + a;
    } else {
      c.Args.push_back(a);
    }
    if (!c.Error.empty()) break;
  }
  return c;
}

}  // namespace zelvar::app
