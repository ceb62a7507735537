// bench_highlight: how fast our highlighters colour a large generated M text, next to
// QScintilla's built-in C++ lexer (LexCPP) on the same text in the same run.
//
//   raw     the highlighter driven through its token contract alone, as the adapter drives it
//   editor  a full styling pass inside an offscreen QsciScintilla (Latin-1 mode): our adapter
//           over the highlighter, and QsciLexerCPP, each started with SCI_COLOURISE(0, -1)
//
// Prints lines per second and the ratios ours / LexCPP (above 1: ours is faster).
// Usage: bench_highlight [lines] [repetitions]
#include <Qsci/qscilexercpp.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "highlight/SynHighlighterCacheINT.h"
#include "highlight/SynHighlighterCacheMAC.h"
#include "highlight/SynHighlighterMumps.h"
#include "highlight/SynHighlighterMumpsMAC.h"
#include "highlight/qsci/SynQsciLexer.h"

using namespace orvane::highlight;
using Clock = std::chrono::steady_clock;

namespace {

// Dense M in the style of large real-world routines; "~" stands for a varying number.
const char* const kTemplates[] = {
    "LBL~ ; entry point ~, comment after the label",
    " N A,B,C S A=$G(^GLO(~,\"X\")),B=$P(A,\"^\",2) Q:B=\"\"  D EN^ROU~(A,.B)",
    " . S ^TMP($J,~)=$$FMT^XLFDT($H,\"1P\")_\" \"_B I B>10 W !,\"big: \",B",
    " . . F I=1:1:$L(X,\",\") S Y=$P(X,\",\",I) D:Y]\"\" SET(Y)",
    " S X=$S(A=1:\"one\",A=2:\"two\",1:\"many\"),Y=X#2+(A*3.5E2)/4 ; mixed arithmetic",
    " W:$D(IO(\"S\")) ?10,$J($FN(X,\",\",2),12),@REF@(1),!",
    " I $D(^$JOB($J)) S Z=$ZV,N=1..2 G EXIT^XUS~",
    " K ^TMP($J) L +^LOCK(~):5 E  Q 0",
    " Q $$OK^VALID(X) // trailing comment",
    " s obj=##class(Pkg.Cls~).%New(),sc=$$$OK q:$$$ISERR(sc) sc",
    " /* block comment ~ */ s x=$listtostring($lb(1,2,3))",
    " ;;8.0;KERNEL;**11,59,265,337**;Jul 10, 1995",
};

std::string MakeText(int lines) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kTemplates) - 1);
  std::uniform_int_distribution<int> number(1, 99999);
  std::string text;
  text.reserve(static_cast<std::size_t>(lines) * 56);
  for (int i = 0; i < lines; ++i) {
    for (const char* p = kTemplates[pick(rng)]; *p; ++p) {
      if (*p == '~')
        text += std::to_string(number(rng));
      else
        text += *p;
    }
    text += '\n';
  }
  return text;
}

std::vector<std::string_view> SplitLines(const std::string& text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    lines.emplace_back(text.data() + start, nl - start);
    start = nl + 1;
  }
  return lines;
}

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// One pass of the token contract over every line; returns seconds.
double RawPass(TSynCustomHighlighter& h, const std::vector<std::string_view>& lines, std::size_t& sink) {
  const auto t0 = Clock::now();
  h.ResetRange();
  int state = h.GetRange();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    h.SetRange(state);
    h.SetLine(lines[i], static_cast<int>(i));
    while (!h.GetEol()) {
      sink += h.GetToken().size() + static_cast<std::size_t>(qsci::TSynQsciLexer::StyleOf(h.GetTokenAttribute()));
      h.Next();
    }
    state = h.GetRange();
  }
  return Seconds(t0);
}

double EditorPass(QsciScintilla& editor, qsci::TSynQsciLexer* ours) {
  if (ours) ours->Rehighlight();  // forget every line: the pass restyles the whole text
  const auto t0 = Clock::now();
  editor.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
  return Seconds(t0);
}

template <class F>
double Best(int repetitions, F pass) {
  double best = 1e100;
  for (int i = 0; i < repetitions; ++i) best = std::min(best, pass());
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int lineCount = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 200000;
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

  const std::string text = MakeText(lineCount);
  const auto lines = SplitLines(text);
  std::printf("text: %d lines, %.1f MB, best of %d runs\n\n", lineCount, text.size() / 1e6, repetitions);

  // The built-in C++ lexer in an editor.
  QsciScintilla cppEditor;
  cppEditor.setUtf8(false);
  auto* cpp = new QsciLexerCPP(&cppEditor);
  cppEditor.setLexer(cpp);
  cppEditor.SendScintilla(QsciScintillaBase::SCI_SETTEXT, 0UL, text.c_str());
  const double cppSeconds = Best(repetitions, [&] { return EditorPass(cppEditor, nullptr); });
  const double cppRate = lineCount / cppSeconds;
  std::printf("%-28s %12.0f lines/s\n\n", "LexCPP in editor", cppRate);

  std::vector<std::pair<const char*, std::unique_ptr<TSynCustomHighlighter>>> ours;
  ours.emplace_back("TSynMumps", std::make_unique<TSynMumps>());
  ours.emplace_back("TSynMumpsMAC", std::make_unique<TSynMumpsMAC>());
  ours.emplace_back("TSynCacheINT", std::make_unique<TSynCacheINT>());
  ours.emplace_back("TSynCacheMAC", std::make_unique<TSynCacheMAC>());

  std::printf("%-14s %14s %14s %12s %12s\n", "highlighter", "raw lines/s", "editor lines/s", "raw/LexCPP",
              "editor/LexCPP");
  std::size_t sink = 0;
  for (auto& [name, h] : ours) {
    const double raw = Best(repetitions, [&] { return RawPass(*h, lines, sink); });
    QsciScintilla editor;
    editor.setUtf8(false);
    auto* lexer = new qsci::TSynQsciLexer(&editor);
    lexer->SetHighlighter(h.get());
    editor.setLexer(lexer);
    editor.SendScintilla(QsciScintillaBase::SCI_SETTEXT, 0UL, text.c_str());
    const double inEditor = Best(repetitions, [&] { return EditorPass(editor, lexer); });
    if (lexer->LastPassLines() < lineCount) std::printf("(warning: the editor pass covered %d lines)\n", lexer->LastPassLines());
    std::printf("%-14s %14.0f %14.0f %12.2f %12.2f\n", name, lineCount / raw, lineCount / inEditor,
                (lineCount / raw) / cppRate, (lineCount / inEditor) / cppRate);
  }
  std::printf("\n(checksum %zu)\n", sink);
  return 0;
}
