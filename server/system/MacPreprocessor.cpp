#include "server/system/MacPreprocessor.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace zelvar::system {

namespace {

constexpr int kMaxIncludeDepth = 16;
constexpr int kMaxExpandDepth = 32;
constexpr std::size_t kMaxExpandedLine = 32767;
constexpr const char* kTooLong = "macro expansion longer than a routine line may be";

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '%';
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  std::size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// Index just past a string literal that starts at i (the opening quote); "" doubles.
std::size_t SkipString(const std::string& s, std::size_t i) {
  ++i;
  while (i < s.size()) {
    if (s[i] == '"') {
      if (i + 1 < s.size() && s[i + 1] == '"') {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return i;
}

// Replaces whole-name occurrences of the parameters, outside string literals.
std::string Substitute(const std::string& body, const std::vector<std::string>& params,
                       const std::vector<std::string>& args) {
  std::string out;
  std::size_t i = 0;
  while (i < body.size()) {
    char c = body[i];
    if (c == '"') {
      std::size_t end = SkipString(body, i);
      out.append(body, i, end - i);
      i = end;
      continue;
    }
    if (IsNameChar(c)) {
      std::size_t j = i;
      while (j < body.size() && IsNameChar(body[j])) ++j;
      std::string name = body.substr(i, j - i);
      bool replaced = false;
      for (std::size_t k = 0; k < params.size(); ++k) {
        if (params[k] == name) {
          out += k < args.size() ? args[k] : "";
          replaced = true;
          break;
        }
      }
      if (!replaced) out += name;
      i = j;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

// A tiny evaluator for #if conditions after macro expansion: numbers, string literals,
// parentheses, unary ' - +, and M's binary operators applied strictly left to right.
class ConditionParser {
 public:
  explicit ConditionParser(const std::string& s) : FText(s) {}

  std::optional<double> Parse(std::string& error) {
    auto v = Expr();
    Spaces();
    if (!v || FPos != FText.size()) {
      error = "invalid #if expression";
      return std::nullopt;
    }
    return Number(*v);
  }

 private:
  struct Value {
    bool IsString = false;
    std::string Text;
    double Num = 0;
  };

  static double Number(const Value& v) {
    if (!v.IsString) return v.Num;
    return std::strtod(v.Text.c_str(), nullptr);
  }
  static std::string Str(const Value& v) {
    if (v.IsString) return v.Text;
    char buf[64];
    if (v.Num == std::floor(v.Num) && std::fabs(v.Num) < 1e15)
      std::snprintf(buf, sizeof buf, "%.0f", v.Num);
    else
      std::snprintf(buf, sizeof buf, "%g", v.Num);
    return buf;
  }

  void Spaces() {
    while (FPos < FText.size() && FText[FPos] == ' ') ++FPos;
  }

  std::optional<Value> Primary() {
    Spaces();
    if (FPos >= FText.size()) return std::nullopt;
    char c = FText[FPos];
    if (c == '(') {
      ++FPos;
      auto v = Expr();
      Spaces();
      if (!v || FPos >= FText.size() || FText[FPos] != ')') return std::nullopt;
      ++FPos;
      return v;
    }
    if (c == '\'' || c == '-' || c == '+') {
      ++FPos;
      auto v = Primary();
      if (!v) return std::nullopt;
      Value r;
      r.Num = c == '\'' ? (Number(*v) == 0 ? 1 : 0) : c == '-' ? -Number(*v) : Number(*v);
      return r;
    }
    if (c == '"') {
      std::size_t end = SkipString(FText, FPos);
      if (end > FText.size() || FText[end - 1] != '"' || end - FPos < 2) return std::nullopt;
      Value r;
      r.IsString = true;
      for (std::size_t i = FPos + 1; i + 1 < end; ++i) {
        r.Text.push_back(FText[i]);
        if (FText[i] == '"') ++i;
      }
      FPos = end;
      return r;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      char* end = nullptr;
      Value r;
      r.Num = std::strtod(FText.c_str() + FPos, &end);
      FPos = static_cast<std::size_t>(end - FText.c_str());
      return r;
    }
    return std::nullopt;
  }

  std::optional<Value> Expr() {
    auto left = Primary();
    if (!left) return std::nullopt;
    for (;;) {
      Spaces();
      if (FPos >= FText.size() || FText[FPos] == ')') return left;
      bool negate = false;
      if (FText[FPos] == '\'') {
        negate = true;
        ++FPos;
      }
      if (FPos >= FText.size()) return std::nullopt;
      char op = FText[FPos++];
      auto right = Primary();
      if (!right) return std::nullopt;
      Value r;
      double a = Number(*left), b = Number(*right);
      switch (op) {
        case '+': r.Num = a + b; break;
        case '-': r.Num = a - b; break;
        case '*': r.Num = a * b; break;
        case '/':
          if (b == 0) return std::nullopt;
          r.Num = a / b;
          break;
        case '\\':
          if (b == 0) return std::nullopt;
          r.Num = std::trunc(a / b);
          break;
        case '#':
          if (b == 0) return std::nullopt;
          r.Num = a - b * std::floor(a / b);
          break;
        case '_': r.IsString = true; r.Text = Str(*left) + Str(*right); break;
        case '=':
          r.Num = (left->IsString || right->IsString) ? Str(*left) == Str(*right) : a == b;
          break;
        case '<': r.Num = a < b; break;
        case '>': r.Num = a > b; break;
        case '&': r.Num = (a != 0) && (b != 0); break;
        case '!': r.Num = (a != 0) || (b != 0); break;
        default: return std::nullopt;
      }
      if (negate) {
        if (op != '=' && op != '<' && op != '>' && op != '&' && op != '!') return std::nullopt;
        r.Num = r.Num == 0 ? 1 : 0;
      }
      left = r;
    }
  }

  const std::string& FText;
  std::size_t FPos = 0;
};

}  // namespace

MacPreprocessor::Result MacPreprocessor::Run(const std::vector<std::string>& macLines) {
  Result out;
  FMacros.clear();
  FConds.clear();
  FIncludeStack.clear();
  ProcessLines(macLines, 0, "", 0, out);
  for (const auto& c : FConds)
    out.Errors.push_back({c.Line, "#if without #endif"});
  FConds.clear();
  return out;
}

void MacPreprocessor::ProcessLines(const std::vector<std::string>& lines, int macLine,
                                   const std::string& where, int depth, Result& out) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int line = macLine > 0 ? macLine : static_cast<int>(i) + 1;
    const std::string here =
        where.empty() ? "" : where + " line " + std::to_string(i + 1) + ": ";
    const std::string& text = lines[i];
    std::size_t first = text.find_first_not_of(" \t");
    if (first != std::string::npos && text[first] == '#') {
      Directive(text.substr(first + 1), line, here, depth, out);
      continue;
    }
    if (!Active()) continue;
    std::string error;
    std::string expanded = Expand(text, 0, error);
    if (!error.empty()) out.Errors.push_back({line, here + error});
    out.Lines.push_back(std::move(expanded));
    out.SourceLine.push_back(line);
  }
}

void MacPreprocessor::Directive(const std::string& text, int line, const std::string& here,
                                int depth, Result& out) {
  if (!text.empty() && text[0] == ';') return;  // "#;" comment line
  std::size_t w = 0;
  while (w < text.size() && std::isalpha(static_cast<unsigned char>(text[w]))) ++w;
  const std::string word = Lower(text.substr(0, w));
  const std::string rest = Trim(text.substr(w));
  auto fail = [&](const std::string& message) { out.Errors.push_back({line, here + message}); };

  // Conditionals are followed even in skipped regions, to keep the nesting right.
  if (word == "if" || word == "ifdef" || word == "ifndef") {
    bool parent = Active();
    bool value = false;
    if (parent) {
      if (word == "if") {
        std::string error;
        std::string expanded = Expand(rest, 0, error);
        auto v = error.empty() ? EvalCondition(expanded, error) : std::nullopt;
        if (!error.empty()) fail(error);
        value = v && *v != 0;
      } else {
        bool defined = FMacros.count(rest) > 0;
        if (rest.empty()) fail("#" + word + " needs a macro name");
        value = word == "ifdef" ? defined : !defined;
      }
    }
    FConds.push_back({line, parent, value, parent && value, false});
    return;
  }
  if (word == "elseif" || word == "else" || word == "endif") {
    if (FConds.empty()) {
      fail("#" + word + " without #if");
      return;
    }
    Cond& c = FConds.back();
    if (word == "endif") {
      FConds.pop_back();
      return;
    }
    if (c.SeenElse) {
      fail("#" + word + " after #else");
      c.Active = false;
      return;
    }
    if (word == "else") {
      c.SeenElse = true;
      c.Active = c.ParentActive && !c.Taken;
      c.Taken = true;
      return;
    }
    bool value = false;
    if (c.ParentActive && !c.Taken) {
      std::string error;
      std::string expanded = Expand(rest, 0, error);
      auto v = error.empty() ? EvalCondition(expanded, error) : std::nullopt;
      if (!error.empty()) fail(error);
      value = v && *v != 0;
    }
    c.Active = c.ParentActive && !c.Taken && value;
    c.Taken = c.Taken || c.Active;
    return;
  }
  if (!Active()) return;

  if (word == "define" || word == "def1arg") {
    std::size_t n = 0;
    while (n < rest.size() && IsNameChar(rest[n])) ++n;
    std::string name = rest.substr(0, n);
    if (name.empty()) {
      fail("#define needs a macro name");
      return;
    }
    Macro m;
    std::size_t pos = n;
    if (pos < rest.size() && rest[pos] == '(') {
      std::size_t close = rest.find(')', pos);
      if (close == std::string::npos) {
        fail("unclosed parameter list in #define " + name);
        return;
      }
      m.HasParams = true;
      std::string list = rest.substr(pos + 1, close - pos - 1);
      std::size_t start = 0;
      while (!list.empty()) {
        std::size_t comma = list.find(',', start);
        std::string p = Trim(list.substr(start, comma == std::string::npos ? comma : comma - start));
        if (p.empty()) {
          fail("empty parameter name in #define " + name);
          return;
        }
        m.Params.push_back(p);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      pos = close + 1;
    }
    m.Body = Trim(rest.substr(pos));
    FMacros[name] = std::move(m);
    return;
  }
  if (word == "undef") {
    if (rest.empty()) fail("#undef needs a macro name");
    FMacros.erase(rest);
    return;
  }
  if (word == "include") {
    std::string name = rest;
    if (name.size() >= 2 && name.front() == '<' && name.back() == '>')
      name = name.substr(1, name.size() - 2);
    if (name.empty()) {
      fail("#include needs a routine name");
      return;
    }
    if (depth >= kMaxIncludeDepth) {
      fail("#include nested too deeply at " + name);
      return;
    }
    for (const auto& open : FIncludeStack) {
      if (open == name) {
        fail("#include of " + name + " includes itself");
        return;
      }
    }
    auto lines = FResolver ? FResolver(name) : std::nullopt;
    if (!lines) {
      fail("include routine " + name + ".INC does not exist");
      return;
    }
    FIncludeStack.push_back(name);
    ProcessLines(*lines, line, here + "in " + name + ".INC", depth + 1, out);
    FIncludeStack.pop_back();
    return;
  }
  fail("unknown directive #" + (word.empty() ? text.substr(0, 10) : word));
}

std::string MacPreprocessor::Expand(const std::string& text, int depth, std::string& error) {
  if (text.find("$$$") == std::string::npos) return text;
  // Once a line has grown too long, stop at once: macros that double at every level would
  // otherwise take exponential time before the length check is reached again.
  if (error == kTooLong) return text;
  if (depth > kMaxExpandDepth) {
    if (error.empty()) error = "macro expansion nested too deeply";
    return text;
  }
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      std::size_t end = SkipString(text, i);
      out.append(text, i, end - i);
      i = end;
      continue;
    }
    if (c != '$' || text.compare(i, 3, "$$$") != 0) {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t n = i + 3;
    while (n < text.size() && IsNameChar(text[n])) ++n;
    std::string name = text.substr(i + 3, n - i - 3);
    auto it = FMacros.find(name);
    if (name.empty() || it == FMacros.end()) {
      if (error.empty()) error = "undefined macro $$$" + name;
      out.append(text, i, n - i);
      i = n;
      continue;
    }
    const Macro& m = it->second;
    std::vector<std::string> args;
    std::size_t after = n;
    if (m.HasParams) {
      if (n >= text.size() || text[n] != '(') {
        if (error.empty()) error = "macro $$$" + name + " needs its arguments";
        out.append(text, i, n - i);
        i = n;
        continue;
      }
      int level = 0;
      std::size_t j = n + 1, start = n + 1;
      bool closed = false;
      while (j < text.size()) {
        char d = text[j];
        if (d == '"') {
          j = SkipString(text, j);
          continue;
        }
        if (d == '(') ++level;
        if (d == ')') {
          if (level == 0) {
            closed = true;
            break;
          }
          --level;
        }
        if (d == ',' && level == 0) {
          args.push_back(text.substr(start, j - start));
          start = j + 1;
        }
        ++j;
      }
      if (!closed) {
        if (error.empty()) error = "unclosed argument list of $$$" + name;
        out.append(text, i, text.size() - i);
        return out;
      }
      if (j > n + 1 || !m.Params.empty()) args.push_back(text.substr(start, j - start));
      after = j + 1;
    }
    std::string body = m.HasParams ? Substitute(m.Body, m.Params, args) : m.Body;
    out += Expand(body, depth + 1, error);
    if (error == kTooLong) return text;
    if (out.size() > kMaxExpandedLine) {
      error = kTooLong;
      return text;
    }
    i = after;
  }
  return out;
}

std::optional<double> MacPreprocessor::EvalCondition(const std::string& expr, std::string& error) {
  ConditionParser parser(expr);
  return parser.Parse(error);
}

}  // namespace zelvar::system
