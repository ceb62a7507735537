// Temporary stand-in for the function library's reference texts until it lands.
#include "engine/MError.h"
#include "engine/mlib/MFunctions.h"
#include "engine/mlib/MNumber.h"

namespace zelvar::mlib {

std::string ZWriteValue(std::string_view v) {
  if (!v.empty() && IsCanonic(v)) return std::string(v);
  std::string r;
  bool inStr = false;
  bool any = false;
  for (unsigned char c : v) {
    if (c < 32 || c == 127) {
      if (inStr) { r += "\""; inStr = false; }
      if (any) r += "_";
      r += "$C(" + std::to_string(c) + ")";
      any = true;
    } else {
      if (!inStr) {
        if (any) r += "_";
        r += "\"";
        inStr = true;
        any = true;
      }
      if (c == '"') r += "\"\"";
      else r.push_back(static_cast<char>(c));
    }
  }
  if (inStr) r += "\"";
  if (!any) r = "\"\"";
  return r;
}

std::string FormatReference(std::string_view name, const std::vector<std::string>& subs) {
  std::string r(name);
  if (subs.empty()) return r;
  r += "(";
  for (std::size_t i = 0; i < subs.size(); ++i) {
    if (i) r += ",";
    r += ZWriteValue(subs[i]);
  }
  return r + ")";
}

bool ParseReference(std::string_view ref, std::string& name, std::vector<std::string>& subs) {
  std::size_t p = 0;
  name.clear();
  subs.clear();
  if (p < ref.size() && ref[p] == '^') name.push_back(ref[p++]);
  if (p < ref.size() && ref[p] == '|') {
    std::size_t e = ref.find('|', p + 1);
    if (e == std::string_view::npos) return false;
    p = e + 1;
  }
  std::size_t ns = p;
  if (p < ref.size() && (ref[p] == '%' || std::isalpha(static_cast<unsigned char>(ref[p])))) ++p;
  else return false;
  while (p < ref.size() && (std::isalnum(static_cast<unsigned char>(ref[p])) || ref[p] == '.')) ++p;
  name.append(ref.substr(ns, p - ns));
  if (p == ref.size()) return true;
  if (ref[p] != '(') return false;
  ++p;
  for (;;) {
    std::string s;
    bool any = false;
    for (;;) {
      if (p < ref.size() && ref[p] == '"') {
        ++p;
        for (;;) {
          if (p >= ref.size()) return false;
          if (ref[p] == '"') {
            if (p + 1 < ref.size() && ref[p + 1] == '"') { s.push_back('"'); p += 2; continue; }
            ++p;
            break;
          }
          s.push_back(ref[p++]);
        }
      } else if (ref.substr(p, 3) == "$C(" || ref.substr(p, 3) == "$c(") {
        p += 3;
        for (;;) {
          std::size_t st = p;
          while (p < ref.size() && std::isdigit(static_cast<unsigned char>(ref[p]))) ++p;
          if (st == p) return false;
          s.push_back(static_cast<char>(std::stoi(std::string(ref.substr(st, p - st)))));
          if (p < ref.size() && ref[p] == ',') { ++p; continue; }
          break;
        }
        if (p >= ref.size() || ref[p] != ')') return false;
        ++p;
      } else {
        std::size_t st = p;
        if (p < ref.size() && ref[p] == '-') ++p;
        while (p < ref.size() && (std::isdigit(static_cast<unsigned char>(ref[p])) || ref[p] == '.' || ref[p] == 'E')) ++p;
        if (st == p) return false;
        s += Canonic(ref.substr(st, p - st));
      }
      any = true;
      if (p < ref.size() && ref[p] == '_') { ++p; continue; }
      break;
    }
    if (!any) return false;
    subs.push_back(s);
    if (p < ref.size() && ref[p] == ',') { ++p; continue; }
    break;
  }
  if (p >= ref.size() || ref[p] != ')') return false;
  return p + 1 == ref.size();
}

}  // namespace zelvar::mlib
