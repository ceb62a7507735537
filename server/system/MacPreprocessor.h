#pragma once
// Turns MAC routine text into INT text: #define / #undef, #include of INC routines,
// #if / #ifdef / #ifndef / #elseif / #else / #endif, "#;" comment lines, and $$$name and
// $$$name(args) macros. Directive lines produce no INT line; every INT line remembers the
// MAC line it came from, so that compiler messages can point into the MAC source.
// Pure: the INC texts come from a resolver.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zelvar::system {

class MacPreprocessor {
 public:
  struct Error {
    int Line;  // 1-based line of the MAC text (for a problem inside an include: its #include)
    std::string Message;
  };
  struct Result {
    std::vector<std::string> Lines;
    std::vector<int> SourceLine;  // per INT line, its 1-based MAC line
    std::vector<Error> Errors;
  };
  using IncludeResolver =
      std::function<std::optional<std::vector<std::string>>(const std::string& name)>;

  explicit MacPreprocessor(IncludeResolver resolver) : FResolver(std::move(resolver)) {}

  Result Run(const std::vector<std::string>& macLines);

 private:
  struct Macro {
    bool HasParams = false;
    std::vector<std::string> Params;
    std::string Body;
  };
  struct Cond {
    int Line;
    bool ParentActive;
    bool Taken;
    bool Active;
    bool SeenElse;
  };

  void ProcessLines(const std::vector<std::string>& lines, int macLine, const std::string& where,
                    int depth, Result& out);
  void Directive(const std::string& text, int macLine, const std::string& where, int depth,
                 Result& out);
  bool Active() const { return FConds.empty() || FConds.back().Active; }
  std::string Expand(const std::string& text, int depth, std::string& error);
  std::optional<double> EvalCondition(const std::string& expr, std::string& error);

  IncludeResolver FResolver;
  std::map<std::string, Macro> FMacros;
  std::vector<Cond> FConds;
  std::vector<std::string> FIncludeStack;
};

}  // namespace zelvar::system
