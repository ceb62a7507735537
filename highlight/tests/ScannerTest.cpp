// Token streams of single lines and short texts, one table per highlighter and topic.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "highlight/tests/TokenDump.h"
#include "highlight/SynHighlighterCacheINT.h"
#include "highlight/SynHighlighterCacheMAC.h"
#include "highlight/SynHighlighterMumps.h"
#include "highlight/SynHighlighterMumpsMAC.h"

namespace orvane::highlight {
namespace {

using test::DumpLine;
using test::DumpText;

// One table row: name labels any failure through SCOPED_TRACE, line is the raw input handed to
// SetLine, and expected is the DumpLine rendering, one <Kind>text</Kind> element per token with
// nothing between elements.
struct LineCase {
  const char* name;
  std::string line;
  std::string expected;
};

// Runs every row against one highlighter object. EXPECT_EQ keeps going after a mismatch, so a
// single run reports every failing row rather than only the first.
void ExpectLines(TSynCustomHighlighter& h, const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting before each row stops the line state left by the previous row from changing how
    // this row scans, so rows do not depend on their order in the table.
    h.ResetRange();
    EXPECT_EQ(DumpLine(h, c.line), c.expected);
  }
}

// Lines every highlighter scans the same way.
const std::vector<LineCase>& CommonLines() {
  // Function-local static, built on the first call and then shared by every test that asks for it,
  // including the loop over the three other highlighters below. A word at column 0 is a Label and
  // the first word after leading blanks is a Key. Keyword matching ignores case but only applies
  // in command position, so "set" after SET is an Identifier. Numbers allow one "." and "E" in a
  // run, while "1.2.3" is still one Number and "1..2" splits into Number, two Symbols, Number.
  static const std::vector<LineCase> cases = {
      {"empty line", "", ""},
      {"label and comment", "EN ; entry point",
       "<Label>EN</Label><Space> </Space><Comment>; entry point</Comment>"},
      {"percent label", "%ZOSV ;SFISC/AC",
       "<Label>%ZOSV</Label><Space> </Space><Comment>;SFISC/AC</Comment>"},
      {"numeric label", "123 q", "<Label>123</Label><Space> </Space><Key>q</Key>"},
      {"label with formal list", "Label(params) q",
       "<Label>Label</Label><Symbol>(</Symbol><Identifier>params</Identifier><Symbol>)</Symbol>"
       "<Space> </Space><Key>q</Key>"},
      {"comment at column 0", ";comment", "<Comment>;comment</Comment>"},
      {"tab after label", "EN\tq", "<Label>EN</Label><Space>&#x09;</Space><Key>q</Key>"},
      {"no label", " s x=1",
       "<Space> </Space><Key>s</Key><Space> </Space><Identifier>x</Identifier><Symbol>=</Symbol>"
       "<Number>1</Number>"},
      {"command word as variable", " SET set=1,S=2",
       "<Space> </Space><Key>SET</Key><Space> </Space><Identifier>set</Identifier><Symbol>=</Symbol>"
       "<Number>1</Number><Symbol>,</Symbol><Identifier>S</Identifier><Symbol>=</Symbol><Number>2</Number>"},
      {"keywords ignore case", " S x=1 Set y=2 sEt z=3",
       "<Space> </Space><Key>S</Key><Space> </Space><Identifier>x</Identifier><Symbol>=</Symbol>"
       "<Number>1</Number><Space> </Space><Key>Set</Key><Space> </Space><Identifier>y</Identifier>"
       "<Symbol>=</Symbol><Number>2</Number><Space> </Space><Key>sEt</Key><Space> </Space>"
       "<Identifier>z</Identifier><Symbol>=</Symbol><Number>3</Number>"},
      {"functions in every position", " w $piece(x,\"^\",2),$P(y),$zv",
       "<Space> </Space><Key>w</Key><Space> </Space><Function>$piece</Function><Symbol>(</Symbol>"
       "<Identifier>x</Identifier><Symbol>,</Symbol><String>\"^\"</String><Symbol>,</Symbol>"
       "<Number>2</Number><Symbol>)</Symbol><Symbol>,</Symbol><Function>$P</Function><Symbol>(</Symbol>"
       "<Identifier>y</Identifier><Symbol>)</Symbol><Symbol>,</Symbol><Function>$zv</Function>"},
      {"function in a post-condition", " q:$d(x) x",
       "<Space> </Space><Key>q</Key><Symbol>:</Symbol><Function>$d</Function><Symbol>(</Symbol>"
       "<Identifier>x</Identifier><Symbol>)</Symbol><Space> </Space><Identifier>x</Identifier>"},
      {"unknown $ word", " w $foo", "<Space> </Space><Key>w</Key><Space> </Space><Identifier>$foo</Identifier>"},
      {"lone $", " w $", "<Space> </Space><Key>w</Key><Space> </Space><Identifier>$</Identifier>"},
      {"extrinsic with routine", " s x=$$EN^XUP(1)",
       "<Space> </Space><Key>s</Key><Space> </Space><Identifier>x</Identifier><Symbol>=</Symbol>"
       "<UserFunction>$$EN^XUP</UserFunction><Symbol>(</Symbol><Number>1</Number><Symbol>)</Symbol>"},
      {"structured system variable as command word", " ^$job", "<Space> </Space><Key>^$job</Key>"},
      {"structured system variable in an argument", " w ^$JOB(1)",
       "<Space> </Space><Key>w</Key><Space> </Space><Identifier>^$JOB</Identifier><Symbol>(</Symbol>"
       "<Number>1</Number><Symbol>)</Symbol>"},
      {"digits count as $ in keywords", " ^1j", "<Space> </Space><Key>^1j</Key>"},
      {"word starting with % is no keyword", " %s", "<Space> </Space><Identifier>%s</Identifier>"},
      {"name with $ inside", " w x$y", "<Space> </Space><Key>w</Key><Space> </Space><Identifier>x$y</Identifier>"},
      {"global reference", " s ^X(1)=2",
       "<Space> </Space><Key>s</Key><Space> </Space><Identifier>^X</Identifier><Symbol>(</Symbol>"
       "<Number>1</Number><Symbol>)</Symbol><Symbol>=</Symbol><Number>2</Number>"},
      {"number before two dots", " s x=1..2",
       "<Space> </Space><Key>s</Key><Space> </Space><Identifier>x</Identifier><Symbol>=</Symbol>"
       "<Number>1</Number><Symbol>.</Symbol><Symbol>.</Symbol><Number>2</Number>"},
      {"decimals and exponents", " s x=1.5E3,y=.5,z=1.2.3",
       "<Space> </Space><Key>s</Key><Space> </Space><Identifier>x</Identifier><Symbol>=</Symbol>"
       "<Number>1.5E3</Number><Symbol>,</Symbol><Identifier>y</Identifier><Symbol>=</Symbol>"
       "<Symbol>.</Symbol><Number>5</Number><Symbol>,</Symbol><Identifier>z</Identifier>"
       "<Symbol>=</Symbol><Number>1.2.3</Number>"},
      {"bytes from 128 up", " s x=\xE9\x80",
       "<Space> </Space><Key>s</Key><Space> </Space><Identifier>x</Identifier><Symbol>=</Symbol>"
       "<Unknown>&#xE9;</Unknown><Unknown>&#x80;</Unknown>"},
      {"unknown punctuation", " w `|~\x7F",
       "<Space> </Space><Key>w</Key><Space> </Space><Unknown>`</Unknown>"
       "<Unknown>|</Unknown><Unknown>~</Unknown><Unknown>&#x7F;</Unknown>"},
      {"dot block", " . s x=1",
       "<Space> </Space><Symbol>.</Symbol><Space> </Space><Key>s</Key><Space> </Space>"
       "<Identifier>x</Identifier><Symbol>=</Symbol><Number>1</Number>"},
      {"two dot levels", " . . d EN",
       "<Space> </Space><Symbol>.</Symbol><Space> </Space><Symbol>.</Symbol><Space> </Space>"
       "<Key>d</Key><Space> </Space><Identifier>EN</Identifier>"},
      {"dots without spaces", " ..q", "<Space> </Space><Symbol>.</Symbol><Symbol>.</Symbol><Key>q</Key>"},
      {"label then dots", "EN . q",
       "<Label>EN</Label><Space> </Space><Symbol>.</Symbol><Space> </Space><Key>q</Key>"},
      {"argumentless command and two spaces", " e  s x=1",
       "<Space> </Space><Key>e</Key><Space> </Space><Space> </Space><Key>s</Key><Space> </Space>"
       "<Identifier>x</Identifier><Symbol>=</Symbol><Number>1</Number>"},
      {"post-condition", " q:x>1  d ^X",
       "<Space> </Space><Key>q</Key><Symbol>:</Symbol><Identifier>x</Identifier><Symbol>&gt;</Symbol>"
       "<Number>1</Number><Space> </Space><Space> </Space><Key>d</Key><Space> </Space>"
       "<Identifier>^X</Identifier>"},
      {"colon where a command is expected", " :x", "<Space> </Space><Symbol>:</Symbol><Identifier>x</Identifier>"},
      {"several commands", " s x=1 w x,! q",
       "<Space> </Space><Key>s</Key><Space> </Space><Identifier>x</Identifier><Symbol>=</Symbol>"
       "<Number>1</Number><Space> </Space><Key>w</Key><Space> </Space><Identifier>x</Identifier>"
       "<Symbol>,</Symbol><Symbol>!</Symbol><Space> </Space><Key>q</Key>"},
      {"strings", " w \"\",\"\"\"\",\" a\"\"b \",\"x",
       "<Space> </Space><Key>w</Key><Space> </Space><String>\"\"</String><Symbol>,</Symbol>"
       "<String>\"\"\"\"</String><Symbol>,</Symbol><String>\" a\"</String><String>\"b \"</String>"
       "<Symbol>,</Symbol><String>\"x</String>"},
      {"three quotes at the end", " w \"\"\"", "<Space> </Space><Key>w</Key><Space> </Space><String>\"\"\"</String>"},
      {"semicolon inside a string", " w \";x\"", "<Space> </Space><Key>w</Key><Space> </Space><String>\";x\"</String>"},
      {"indirection", " d @X s @(Y)=1",
       "<Space> </Space><Key>d</Key><Space> </Space><Indirect>@X</Indirect><Space> </Space><Key>s</Key>"
       "<Space> </Space><Indirect>@</Indirect><Symbol>(</Symbol><Identifier>Y</Identifier>"
       "<Symbol>)</Symbol><Symbol>=</Symbol><Number>1</Number>"},
      {"extrinsic in a post-condition", " d:$$OK^ZU() EN",
       "<Space> </Space><Key>d</Key><Symbol>:</Symbol><UserFunction>$$OK^ZU</UserFunction>"
       "<Symbol>(</Symbol><Symbol>)</Symbol><Space> </Space><Identifier>EN</Identifier>"},
  };
  return cases;
}

// CR, LF and NUL inside a line: the editor never passes them, but text may come from
// anywhere.
const std::vector<LineCase>& ControlByteLines() {
  // A CR or LF becomes its own Space token. CR LF joins into one token, while LF CR stays two. NUL
  // is Unknown between tokens but plain text inside a string or comment. NUL rows use
  // std::string(ptr, len) because a literal would end at the NUL when converted from const char*.
  // The length counts every byte, so " s x=\0y" is 7.
  static const std::vector<LineCase> cases = {
      {"CR resets the line state", " s x=1\r s y",
       "<Space> </Space><Key>s</Key><Space> </Space><Identifier>x</Identifier><Symbol>=</Symbol>"
       "<Number>1</Number><Space>&#x0D;</Space><Space> </Space><Key>s</Key><Space> </Space>"
       "<Identifier>y</Identifier>"},
      {"CR LF is one token", "a\r\nb", "<Label>a</Label><Space>&#x0D;&#x0A;</Space><Identifier>b</Identifier>"},
      {"LF", "a\n s", "<Label>a</Label><Space>&#x0A;</Space><Space> </Space><Key>s</Key>"},
      {"LF CR is two tokens", "a\n\rb", "<Label>a</Label><Space>&#x0A;</Space><Space>&#x0D;</Space><Identifier>b</Identifier>"},
      {"comment stops at CR", " ;c\rs", "<Space> </Space><Comment>;c</Comment><Space>&#x0D;</Space><Identifier>s</Identifier>"},
      {"string takes the CR it stops at", " w \"a\rb\"",
       "<Space> </Space><Key>w</Key><Space> </Space><String>\"a&#x0D;</String><Identifier>b</Identifier>"
       "<String>\"</String>"},
      {"NUL between tokens", std::string(" s x=\0y", 7),
       "<Space> </Space><Key>s</Key><Space> </Space><Identifier>x</Identifier><Symbol>=</Symbol>"
       "<Unknown>&#x00;</Unknown><Identifier>y</Identifier>"},
      {"NUL inside a string", std::string(" w \"a\0b\"", 8),
       "<Space> </Space><Key>w</Key><Space> </Space><String>\"a&#x00;b\"</String>"},
      {"NUL inside a comment", std::string(" ;a\0b", 5), "<Space> </Space><Comment>;a&#x00;b</Comment>"},
      {"NUL at column 0", std::string("\0q", 2), "<Unknown>&#x00;</Unknown><Identifier>q</Identifier>"},
  };
  return cases;
}

// Plain TSynMumps runs the shared table. The same rows are rerun on the other three highlighters
// below, so editing a row changes four tests at once.
TEST(MumpsScanner, ScansLinesByTheMRules) {
  TSynMumps h;
  ExpectLines(h, CommonLines());
}

// Control-byte rows run on their own so that a failure here is kept apart from the ordinary syntax
// rows.
TEST(MumpsScanner, ControlBytesInsideALine) {
  TSynMumps h;
  ExpectLines(h, ControlByteLines());
}

TEST(MumpsScanner, MacroAndCommentSyntaxIsPlainSymbols) {
  TSynMumps h;
  ExpectLines(h, {
      {"# is a symbol", " s a=a#2",
       "<Space> </Space><Key>s</Key><Space> </Space><Identifier>a</Identifier><Symbol>=</Symbol>"
       "<Identifier>a</Identifier><Symbol>#</Symbol><Number>2</Number>"},
      {"directive-like line", "#define A",
       "<Symbol>#</Symbol><Identifier>define</Identifier><Space> </Space><Identifier>A</Identifier>"},
      {"$$$ is an extrinsic", " w $$$X", "<Space> </Space><Key>w</Key><Space> </Space><UserFunction>$$$X</UserFunction>"},
      {"// is two symbols", " s a=1//2",
       "<Space> </Space><Key>s</Key><Space> </Space><Identifier>a</Identifier><Symbol>=</Symbol>"
       "<Number>1</Number><Symbol>/</Symbol><Symbol>/</Symbol><Number>2</Number>"},
      {"/* is two symbols", "/* x", "<Symbol>/</Symbol><Symbol>*</Symbol><Space> </Space><Key>x</Key>"},
  });
}

// Each derived highlighter must reproduce every plain-M row byte for byte, so its extra syntax may
// not alter any line in the two shared tables.
TEST(MumpsScanner, EveryHighlighterScansPlainMAlike) {
  TSynMumpsMAC mac;
  TSynCacheINT cacheInt;
  TSynCacheMAC cacheMac;
  // The objects are passed through the base type because ExpectLines takes a TSynCustomHighlighter
  // reference.
  for (TSynCustomHighlighter* h : std::vector<TSynCustomHighlighter*>{&mac, &cacheInt, &cacheMac}) {
    ExpectLines(*h, CommonLines());
    ExpectLines(*h, ControlByteLines());
  }
}

TEST(MumpsScanner, LineStateAfterEachToken) {
  // ranges holds one GetRange value per token, read before Next, plus one last value read once
  // GetEol is true. It is therefore one entry longer than the token count: " s x" has four tokens
  // and five entries, ending in rsBegin.
  struct Case {
    const char* line;
    std::vector<int> ranges;  // GetRange() after each token, then after the end of the line
  };
  // Each value is the state once that token has been scanned. In " s x" the leading space gives
  // rsCommandWord, "s" gives rsPostCondExpr, and the space after it moves to rsExpression.
  const Case cases[] = {
      {" s x", {rsCommandWord, rsPostCondExpr, rsExpression, rsExpression, rsBegin}},
      {" . s", {rsDots, rsDots, rsDots, rsPostCondExpr, rsBegin}},
      {"L  q:1 ", {rsBegin, rsCommandWord, rsPostCondExpr, rsPostCondExpr, rsPostCondExpr, rsExpression, rsBegin}},
      {" w 1  ", {rsCommandWord, rsPostCondExpr, rsExpression, rsExpression, rsCommandWord, rsBegin}},
  };
  TSynMumps h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    h.ResetRange();
    // The first token is already current right after SetLine, so the loop reads it before any
    // Next.
    h.SetLine(c.line, 0);
    std::vector<int> ranges;
    // The guard caps the loop at 100 reads. A scanner that never reaches end of line then fails
    // the comparison instead of hanging the test.
    for (int guard = 0; guard < 100; ++guard) {
      ranges.push_back(h.GetRange());
      if (h.GetEol()) break;
      h.Next();
    }
    EXPECT_EQ(ranges, c.ranges);
  }
}

TEST(MumpsScanner, EveryLineEndsInTheStartState) {
  TSynMumps h;
  for (const char* line : {" s x=1", " . . d", "EN ;c", " w \"unterminated", "/* x"}) {
    SCOPED_TRACE(line);
    h.ResetRange();
    // Only the state after the line matters here, so the dump itself is discarded. DumpLine still
    // throws if the tokens do not tile the line.
    DumpLine(h, line);
    EXPECT_EQ(h.GetRange(), rsBegin);
  }
}

// SetRange must keep only states the highlighter has and fall back to rsBegin otherwise. rsAnsiC
// is kept by TSynCacheINT but becomes rsBegin in TSynMumps, and -1, 6 and 1 << 30 become rsBegin
// in both.
TEST(MumpsScanner, SetRangeRejectsStatesItDoesNotHave) {
  TSynMumps m;
  TSynCacheINT c;
  struct Case {
    int given;
    int mumps;
    int cache;
  };
  const Case cases[] = {{rsBegin, rsBegin, rsBegin},       {rsExpression, rsExpression, rsExpression},
                        {rsAnsiC, rsBegin, rsAnsiC},       {-1, rsBegin, rsBegin},
                        {6, rsBegin, rsBegin},             {1 << 30, rsBegin, rsBegin}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.given);
    // The same two objects are reused across rows with no reset. Each invalid row therefore also
    // proves that it replaces the valid state the row before it set.
    m.SetRange(k.given);
    c.SetRange(k.given);
    EXPECT_EQ(m.GetRange(), k.mumps);
    EXPECT_EQ(c.GetRange(), k.cache);
  }
}

// Calling Next past the end must do nothing. The position stays at 1, the length of "q", the token
// stays empty and GetEol stays true.
TEST(MumpsScanner, NextAfterTheEndStaysAtTheEnd) {
  TSynMumps h;
  h.SetLine("q", 0);
  h.Next();
  ASSERT_TRUE(h.GetEol());
  h.Next();
  h.Next();
  EXPECT_TRUE(h.GetEol());
  EXPECT_EQ(h.GetTokenPos(), 1u);
  EXPECT_EQ(h.GetToken(), "");
}

// A freshly built highlighter with no line set must already report end of line and an empty token,
// and Next must not move it.
TEST(MumpsScanner, BeforeAnyLineItIsAtTheEnd) {
  TSynMumps h;
  EXPECT_TRUE(h.GetEol());
  EXPECT_EQ(h.GetToken(), "");
  h.Next();
  EXPECT_TRUE(h.GetEol());
}

// Overwriting the caller's string after SetLine must not change the tokens, so SetLine has to keep
// its own copy of the text rather than refer to the caller's buffer.
TEST(MumpsScanner, TheLineIsCopied) {
  TSynMumps h;
  std::string line = " s x=1";
  h.SetLine(line, 0);
  line.assign("########");
  // The first Next steps over the leading Space token, making "s" current.
  h.Next();  // "s"
  EXPECT_EQ(h.GetToken(), "s");
  EXPECT_EQ(h.GetTokenKind(), tkKey);
}

TEST(MumpsMacScanner, DirectivesAndMacros) {
  // These rows run on both TSynMumpsMAC and TSynCacheMAC. "#" opens a Directive up to the end of
  // the line, or up to a CR, only when it is the first non-blank byte. After other text it stays a
  // modulo Symbol. "##class" is a Key, and "$$$" names a Macro, kept apart from the "$$"
  // UserFunction and the "$" Function. After "##class" the two spaces join into one token and "x"
  // after "." is a Key, as after a label.
  const std::vector<LineCase> cases = {
      {"directive line", "#define AA 789", "<Directive>#define AA 789</Directive>"},
      {"directive after spaces", "  #include %occStatus", "<Space>  </Space><Directive>#include %occStatus</Directive>"},
      {"directive after a tab", "\t#if 1", "<Space>&#x09;</Space><Directive>#if 1</Directive>"},
      {"two hashes at the start", "##x y", "<Directive>##x y</Directive>"},
      {"directive ends at CR", "#define A\r s",
       "<Directive>#define A</Directive><Space>&#x0D;</Space><Space> </Space><Key>s</Key>"},
      {"modulo", " s a=a#2",
       "<Space> </Space><Key>s</Key><Space> </Space><Identifier>a</Identifier><Symbol>=</Symbol>"
       "<Identifier>a</Identifier><Symbol>#</Symbol><Number>2</Number>"},
      {"hash after text", " s x=1 #y",
       "<Space> </Space><Key>s</Key><Space> </Space><Identifier>x</Identifier><Symbol>=</Symbol>"
       "<Number>1</Number><Space> </Space><Symbol>#</Symbol><Identifier>y</Identifier>"},
      {"##class in an argument", " s x=##class(Foo).Bar()",
       "<Space> </Space><Key>s</Key><Space> </Space><Identifier>x</Identifier><Symbol>=</Symbol>"
       "<Key>##class</Key><Symbol>(</Symbol><Identifier>Foo</Identifier><Symbol>)</Symbol>"
       "<Symbol>.</Symbol><Identifier>Bar</Identifier><Symbol>(</Symbol><Symbol>)</Symbol>"},
      {"white space after ##class is treated like after a label", " w ##class  .x",
       "<Space> </Space><Key>w</Key><Space> </Space><Key>##class</Key><Space>  </Space>"
       "<Symbol>.</Symbol><Key>x</Key>"},
      {"macro, extrinsic, function", " w $$$AA,$$EN^ROU,$zv",
       "<Space> </Space><Key>w</Key><Space> </Space><Macro>$$$AA</Macro><Symbol>,</Symbol>"
       "<UserFunction>$$EN^ROU</UserFunction><Symbol>,</Symbol><Function>$zv</Function>"},
      {"macro with arguments", " q $$$ISERR(sc)",
       "<Space> </Space><Key>q</Key><Space> </Space><Macro>$$$ISERR</Macro><Symbol>(</Symbol>"
       "<Identifier>sc</Identifier><Symbol>)</Symbol>"},
  };
  TSynMumpsMAC mac;
  TSynCacheMAC cacheMac;
  ExpectLines(mac, cases);
  ExpectLines(cacheMac, cases);
}

// Braces: unknown characters to plain M; the Caché dialect's blocks, after whose braces the
// next word is a command again.
TEST(CacheIntScanner, BlockBracesLetCommandsFollow) {
  const std::vector<LineCase> plain = {
      {"braces", " w {}", "<Space> </Space><Key>w</Key><Space> </Space><Unknown>{</Unknown><Unknown>}</Unknown>"},
  };
  // Plain M must render braces as Unknown, so the block syntax below belongs only to the derived
  // highlighters.
  TSynMumps m;
  ExpectLines(m, plain);
  // In TSynCacheINT and TSynCacheMAC, "{" and "}" are Symbols, and the word after a brace and a
  // space is a Key. That is how "elseif", "else" and "catch" come out as keywords. A line may also
  // begin with "}" and go straight on to the next clause.
  const std::vector<LineCase> cases = {
      {"if elseif else", " i x { w 1 } elseif y { q } else { s z=1 }",
       "<Space> </Space><Key>i</Key><Space> </Space><Identifier>x</Identifier><Space> </Space><Symbol>{</Symbol>"
       "<Space> </Space><Key>w</Key><Space> </Space><Number>1</Number><Space> </Space><Symbol>}</Symbol>"
       "<Space> </Space><Key>elseif</Key><Space> </Space><Identifier>y</Identifier><Space> </Space><Symbol>{</Symbol>"
       "<Space> </Space><Key>q</Key><Space> </Space><Symbol>}</Symbol><Space> </Space><Key>else</Key>"
       "<Space> </Space><Symbol>{</Symbol><Space> </Space><Key>s</Key><Space> </Space><Identifier>z</Identifier>"
       "<Symbol>=</Symbol><Number>1</Number><Space> </Space><Symbol>}</Symbol>"},
      {"closing brace on its own line, then the next clause", " } catch e {",
       "<Space> </Space><Symbol>}</Symbol><Space> </Space><Key>catch</Key><Space> </Space><Identifier>e</Identifier>"
       "<Space> </Space><Symbol>{</Symbol>"},
  };
  TSynCacheINT h;
  ExpectLines(h, cases);
  TSynCacheMAC mac;
  ExpectLines(mac, cases);
}

TEST(CacheIntScanner, SlashComments) {
  const std::vector<LineCase> cases = {
      {"division", " s x=a/b",
       "<Space> </Space><Key>s</Key><Space> </Space><Identifier>x</Identifier><Symbol>=</Symbol>"
       "<Identifier>a</Identifier><Symbol>/</Symbol><Identifier>b</Identifier>"},
      {"line comment after an argument", " s x=1 // note",
       "<Space> </Space><Key>s</Key><Space> </Space><Identifier>x</Identifier><Symbol>=</Symbol>"
       "<Number>1</Number><Space> </Space><Comment>// note</Comment>"},
      {"line comment inside an argument", " s x=1// note",
       "<Space> </Space><Key>s</Key><Space> </Space><Identifier>x</Identifier><Symbol>=</Symbol>"
       "<Number>1</Number><Comment>// note</Comment>"},
      {"line comment at column 0", "// top", "<Comment>// top</Comment>"},
      {"line comment stops at CR", "//a\rq", "<Comment>//a</Comment><Space>&#x0D;</Space><Identifier>q</Identifier>"},
      {"block comment inside a line", " s x=1 /* a */ w x",
       "<Space> </Space><Key>s</Key><Space> </Space><Identifier>x</Identifier><Symbol>=</Symbol>"
       "<Number>1</Number><Space> </Space><Comment>/* a */</Comment><Space> </Space><Key>w</Key>"
       "<Space> </Space><Identifier>x</Identifier>"},
      {"empty block comment", "/**/ q", "<Comment>/**/</Comment><Space> </Space><Key>q</Key>"},
      {"slash star slash opens a comment", "/*/ q", "<Comment>/*/ q</Comment>"},
      {"block comment stops at CR", "/*a\rb*/c",
       "<Comment>/*a</Comment><Space>&#x0D;</Space><Comment>b*/</Comment><Identifier>c</Identifier>"},
      {"functions of the Caché table", " w $listtostring(x),$LISTFROMSTRING(y)",
       "<Space> </Space><Key>w</Key><Space> </Space><Function>$listtostring</Function><Symbol>(</Symbol>"
       "<Identifier>x</Identifier><Symbol>)</Symbol><Symbol>,</Symbol><Function>$LISTFROMSTRING</Function>"
       "<Symbol>(</Symbol><Identifier>y</Identifier><Symbol>)</Symbol>"},
      {"# is a symbol without macro syntax", "#define A",
       "<Symbol>#</Symbol><Identifier>define</Identifier><Space> </Space><Identifier>A</Identifier>"},
  };
  TSynCacheINT h;
  ExpectLines(h, cases);
}

TEST(CacheIntScanner, BlockCommentsSpanLines) {
  // text holds several lines joined by LF. expected joins each line's dump with LF in the same way
  // DumpText builds its output.
  struct TextCase {
    const char* name;
    const char* text;
    const char* expected;
  };
  const TextCase cases[] = {
      {"open, continue, close, go on",
       "/* start\n s x=1\n end */ w 2\n q",
       "<Comment>/* start</Comment>\n"
       "<Comment> s x=1</Comment>\n"
       "<Comment> end */</Comment><Space> </Space><Key>w</Key><Space> </Space><Number>2</Number>\n"
       "<Space> </Space><Key>q</Key>"},
      {"empty lines inside", "/*\n\n*/", "<Comment>/*</Comment>\n\n<Comment>*/</Comment>"},
      {"text after the close scans like a line body", " s x=1 /* a\nb */ . w\n",
       "<Space> </Space><Key>s</Key><Space> </Space><Identifier>x</Identifier><Symbol>=</Symbol>"
       "<Number>1</Number><Space> </Space><Comment>/* a</Comment>\n"
       "<Comment>b */</Comment><Space> </Space><Symbol>.</Symbol><Space> </Space><Key>w</Key>"},
      {"a close right after the open does not count", "/*/\n*/ q",
       "<Comment>/*/</Comment>\n<Comment>*/</Comment><Space> </Space><Key>q</Key>"},
      {"directive and macro syntax inside stays comment", "/*\n#define X\n$$$X */",
       "<Comment>/*</Comment>\n<Comment>#define X</Comment>\n<Comment>$$$X */</Comment>"},
  };
  TSynCacheINT cacheInt;
  TSynCacheMAC cacheMac;
  // DumpText resets the state before its first line, so each case starts fresh even though the
  // same two objects are reused.
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DumpText(cacheInt, c.text), c.expected);
    EXPECT_EQ(DumpText(cacheMac, c.text), c.expected);
  }
}

TEST(CacheIntScanner, LineEndStates) {
  struct Case {
    const char* line;
    int start;
    int end;
  };
  const Case cases[] = {
      {"/* open", rsBegin, rsAnsiC},  {"still open", rsAnsiC, rsAnsiC}, {"", rsAnsiC, rsAnsiC},
      {"x */", rsAnsiC, rsBegin},     {"/* a */ q", rsBegin, rsBegin},  {"/* a */ /* b", rsBegin, rsAnsiC},
      {"// /*", rsBegin, rsBegin},    {" ; /*", rsBegin, rsBegin},      {" w \"/*\"", rsBegin, rsBegin},
      {"*/ /*", rsAnsiC, rsAnsiC},
  };
  TSynCacheINT h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    h.SetRange(c.start);
    DumpLine(h, c.line);
    EXPECT_EQ(h.GetRange(), c.end);
  }
}

TEST(CacheIntScanner, ControlBytesInsideABlockComment) {
  TSynCacheINT h;
  h.SetRange(rsAnsiC);
  EXPECT_EQ(DumpLine(h, "a\rb*/ q"),
            "<Comment>a</Comment><Space>&#x0D;</Space><Comment>b*/</Comment><Space> </Space><Key>q</Key>");
  // SetRange is repeated before each line so that every line starts inside the comment, whatever
  // the line before it left behind.
  h.SetRange(rsAnsiC);
  EXPECT_EQ(DumpLine(h, "\n\r"), "<Space>&#x0A;</Space><Space>&#x0D;</Space>");
  EXPECT_EQ(h.GetRange(), rsAnsiC);
  h.SetRange(rsAnsiC);
  EXPECT_EQ(DumpLine(h, std::string("a\0*/", 4)), "<Comment>a&#x00;*/</Comment>");
  EXPECT_EQ(h.GetRange(), rsBegin);
}

}  // namespace
}  // namespace orvane::highlight
