#pragma once
// The generated namespace the routine benchmarks share: routine files with the spread of a
// real code base (about 107 lines and 4.3 KB on average, a few over 1,000 lines; half INT,
// a third MAC, the rest INC), the same files on every run.
#include <algorithm>
#include <cstddef>
#include <fstream>
#include <random>
#include <string>

namespace bench_corpus {

inline constexpr const char* RareText = "ZQXRARE";
inline constexpr const char* RegexText = "S ZQ[0-9]{3}=\\$\\$[A-Z]+\\^ZQLIB\\(";

struct TCorpus {
  std::size_t Routines = 0;
  std::size_t Bytes = 0;  // line bytes plus CR LF, as the routines travel
  std::size_t Lines = 0;
  std::size_t LongRoutines = 0;
  long long RareLines = 0;   // lines the rare string is in
  long long RegexLines = 0;  // lines the regular expression matches
};

inline std::string RoutineName(std::size_t I) {
  // Letters first, so that the names spread over the directory like real ones.
  static const char* Prefixes[] = {"ABC", "DG", "XU", "PS", "LR", "OR", "TIU", "VA", "HL", "IB", "PX", "SD"};
  return std::string(Prefixes[I % 12]) + std::to_string(I);
}

// One line of typical M code; a few carry the rare string or the regular expression's target.
inline std::string CodeLine(std::mt19937& Random, std::size_t Number) {
  static const char* Shapes[] = {
      " S X=$G(^DPT(DFN,0)),Y=$P(X,\"^\",2) Q:Y=\"\"",
      " I $D(^TMP($J,\"LIST\",I)) S CNT=CNT+1 D ADD^VALM1",
      " F  S I=$O(^PS(55,DFN,\"P\",I)) Q:'I  D",
      " . S LINE=$$FMTE^XLFDT(DATE,\"5D\") W !,LINE",
      " N DIC,DIE,DA,DR S DIC=\"^VA(200,\",DIC(0)=\"QEM\"",
      " K ^TMP($J) Q",
      " ; comment: check the entry before filing it",
      " S RESULT=$$GET1^DIQ(2,DFN_\",\",.01,\"E\")",
      " W !,\"Patient: \",NAME,?40,\"SSN: \",$E(SSN,6,9)",
      " D EN^DDIOL(\"Processing record \"_IEN) Q:$D(DIRUT)",
  };
  std::string Line = Shapes[Random() % 10];
  if (Number % 7 == 0) Line += "  ; " + std::to_string(Random() % 100000);
  return Line;
}

// Writes the routine files into Dir and counts what they hold.
inline TCorpus Generate(const std::string& Dir, std::size_t Count) {
  std::mt19937 Random(20251215);
  std::lognormal_distribution<double> LineCount(4.45, 0.62);
  TCorpus C;
  C.Routines = Count;
  const std::size_t LongEvery = 1000;
  for (std::size_t I = 0; I < Count; ++I) {
    const char* Extension = I % 6 < 3 ? ".int" : I % 6 < 5 ? ".mac" : ".inc";
    std::size_t Lines = static_cast<std::size_t>(std::clamp(LineCount(Random), 3.0, 900.0));
    if (I % LongEvery == 500) {
      Lines = 1000 + Random() % 2500;
      ++C.LongRoutines;
    }
    const std::string Name = RoutineName(I);
    std::ofstream File(Dir + "/" + Name + Extension, std::ios::binary);
    std::string Text = Name + " ; generated routine " + std::to_string(I) + "\n";
    for (std::size_t L = 2; L <= Lines; ++L) {
      std::string Line;
      if (L % 10 == 1) Line = "TAG" + std::to_string(L) + "(X) ; entry point";
      else Line = CodeLine(Random, L);
      // The rare string in one routine of 5,000 and the expression's target in one of 3,000.
      if (L == Lines / 2 && I % 5000 == 1234) {
        Line += "  ; " + std::string(RareText);
        ++C.RareLines;
      }
      if (L == Lines / 3 && I % 3000 == 77) {
        Line = " S ZQ" + std::to_string(100 + I % 900) + "=$$CALC^ZQLIB(X)";
        ++C.RegexLines;
      }
      Text += Line + "\n";
    }
    File << Text;
    C.Lines += Lines;
    C.Bytes += Text.size() + Lines;  // each line travels with CR LF
  }
  return C;
}

}  // namespace bench_corpus
