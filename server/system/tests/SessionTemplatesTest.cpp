// The M templates of the tools, sent by the connection library through the real socket to
// a whole server: each family gets the replies the tools rely on.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include <fstream>
#include <mutex>

#include "server/system/tests/ServerFixture.h"
#include "connection/SysRoutines.h"
#include "mvalues/TMList.h"

using namespace std::string_literals;
using namespace zelvar::system::testing;
using orvane::connection::TZelvarConnect;

namespace {

// Gathers every value the connection passes to OnGroupRead while the command runs. The handler is
// cleared afterwards because it captures the local vector by reference, and a later request would
// otherwise write into a vector that no longer exists. The bool the handler receives is left
// untouched.
std::vector<std::string> GroupItems(TZelvarConnect& c, const std::string& command) {
  std::vector<std::string> items;
  c.OnGroupRead = [&](TZelvarConnect&, const std::string& v, bool&) { items.push_back(v); };
  c.Execute(command);
  c.OnGroupRead = nullptr;
  return items;
}

// Joins the terminal output chunks of one request into the returned text. The unit that
// ExecuteTerminal returns at the end goes to closing only when a pointer is given. The handler is
// reset for the same reason as in GroupItems: it captures the local string.
std::string Terminal(TZelvarConnect& c, const std::string& command, std::string* closing = nullptr) {
  std::string text;
  c.OnTerminalOutput = [&](TZelvarConnect&, const std::string& v) { text += v; };
  std::string unit = c.ExecuteTerminal(command);
  c.OnTerminalOutput = nullptr;
  if (closing) *closing = unit;
  return text;
}

// An empty subclass, so these tests share a suite name and keep the fixture's default Configure.
class SessionTemplates : public ServerFixture {};

}  // namespace

TEST_F(SessionTemplates, SignOnSequenceAndItsSecrets) {
  // The connection is opened with signOn false, so the same session can try several sign-ons in
  // turn.
  auto c = Connect("USER", false);
  // Not signed on: refused, nothing run.
  EXPECT_EQ(c->Read("1+1").rfind("<PROTECT>", 0), 0u);
  // A wrong password and then an unknown user are both refused, and neither refusal spoils the
  // connection for the correct sign-on that follows.
  EXPECT_FALSE(orvane::connection::DatabaseSignOnWith(*c, kUser, "wrong"));
  EXPECT_FALSE(orvane::connection::DatabaseSignOnWith(*c, "nobody", kPassword));
  ASSERT_TRUE(orvane::connection::DatabaseSignOnWith(*c, kUser, kPassword));
  EXPECT_EQ(c->Read("1+1"), "2");
  EXPECT_EQ(c->Read("$d(%password)"), "0");
  EXPECT_EQ(c->Read("%username"), kUser);
  // The password is killed on the server even when a client leaves it set.
  c->Write("%password", kPassword);
  // %password is set by the client just before this call, yet the next read finds it undefined
  // again.
  EXPECT_EQ(c->Read("$SYSTEM.Security.Login(%username,%password)"), "1");
  EXPECT_EQ(c->Read("$d(%password)"), "0");
  // ^$J lists this job with its namespace and never a password.
  std::string j = c->Read("$j");
  // The ^$J entry is a $LIST: element 1 is the namespace and element 3 begins with "|TCP|".
  orvane::mvalues::TMList entry;
  entry.SetAllList(c->Read("$g(^$J(" + j + "))"));
  EXPECT_EQ(entry.GetList(1), "USER");
  EXPECT_EQ(entry.GetList(3).rfind("|TCP|", 0), 0u);
  std::string all;
  // Walks every job id with $o until the result is empty or 20 or more characters long, and
  // concatenates each entry so one search covers them all.
  for (std::string id = c->Read("$o(^$J(\"\"))"); !id.empty() && id.size() < 20;
       id = c->Read("$o(^$J(\"" + id + "\"))"))
    all += c->Read("$g(^$J(\"" + id + "\"))");
  EXPECT_EQ(all.find(kPassword), std::string::npos);
}

TEST_F(SessionTemplates, NamespaceSwitchAndList) {
  auto c = Connect("USER");
  EXPECT_EQ(c->Read("$znspace"), "USER");
  c->Execute("zn \"SAMPLES\"");
  EXPECT_EQ(c->Read("$znspace"), "SAMPLES");
  c->Execute("k NS F I=1:1:$ZU(90,0) S NS($ZU(90,2,0,I))=\"\"");
  std::vector<std::string> names;
  for (std::string n = c->Read("$o(NS(\"\"))"); !n.empty(); n = c->Read("$o(NS(\"" + n + "\"))"))
    names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"%SYS", "SAMPLES", "USER"}));
  // An unknown namespace comes back as error text, and the session stays in SAMPLES.
  EXPECT_EQ(c->Execute("zn \"NOSUCH\"").rfind("<NAMESPACE>", 0), 0u);
  EXPECT_EQ(c->Read("$znspace"), "SAMPLES");
}

TEST_F(SessionTemplates, SystemRoutinesArePresent) {
  auto c = Connect();
  EXPECT_TRUE(orvane::connection::HaveSysRoutines(*c));
}

TEST_F(SessionTemplates, SaveLoadDateAndListRoutines) {
  auto c = Connect();
  const std::vector<std::string> text = {"HELLO ; greeting", " w \"hi\",!", " ", " q"};
  // Save, as the routine editor sends it.
  c->Read("$$DEL^%R(\"HELLO.INT\",\"USER\")");
  c->Kill("line");
  // $i(line) bumps the local line on each write, so the text lands in line(1) to line(4). An empty
  // entry would be sent as a single space.
  for (const auto& l : text) c->Write("line($i(line))", l.empty() ? " " : l);
  c->Execute("k rou s rou=##class(%Routine).%New(\"HELLO.INT\")");
  c->Execute("s line=0 f  s line=$o(line(line)) q:line=\"\"  d rou.WriteLine(line(line))");
  c->Execute("s status=rou.Save()");
  EXPECT_EQ(c->Read("status"), "1");
  c->Execute("d rou.%Close() k rou");
  EXPECT_EQ(c->Read("$$EXIST^%R(\"HELLO.INT\",\"USER\")"), "1");
  EXPECT_EQ(c->Read("$$EXIST^%R(\"NOPE.INT\",\"USER\")"), "0");
  // Kept so the later save can be checked for a changed stamp.
  std::string date1 = c->Read("$$DATE^%R(\"HELLO.INT\",0,\"USER\")");
  EXPECT_FALSE(date1.empty());
  // Load.
  c->Read("$$ROUTINE^%R(\"HELLO.INT\",.lines,.errs,\"L\",,,\"USER\")");
  // Each line is written with !, so each arrives with "\r\n" after it.
  std::string loaded = Terminal(*c, "s i=0 f  s i=$o(lines(i)) q:i=\"\"  w lines(i),!");
  EXPECT_EQ(loaded, "HELLO ; greeting\r\n w \"hi\",!\r\n \r\n q\r\n");
  // Saving again changes the stamp, even within the same second.
  c->Execute("k rou s rou=##class(%Routine).%New(\"HELLO.INT\")");
  c->Execute("d rou.WriteLine(\"HELLO ; v2\"),rou.WriteLine(\" q\")");
  c->Execute("s status=rou.Save()");
  EXPECT_EQ(c->Read("status"), "1");
  EXPECT_NE(c->Read("$$DATE^%R(\"HELLO.INT\",0,\"USER\")"), date1);
  // The routine runs.
  EXPECT_EQ(Terminal(*c, "d ^HELLO"), "");
  // Listing through wo^%srv: one chunk per name.
  c->Execute("s ^ROUTINE(\"ZZ\",1)=\" q\",^ROUTINE(\"ZZ\")=\"1,2\"");
  // The % routines of %SYS are listed in every namespace, before the namespace's own.
  std::vector<std::string> names = GroupItems(*c, "s n=\"\" f  s n=$o(^ROUTINE(n)) q:n=\"\"  d wo^%srv(n)");
  ASSERT_GE(names.size(), 3u);
  EXPECT_NE(std::find(names.begin(), names.end(), "%srv"), names.end());
  // The namespace's own routines come last in $o order, HELLO then ZZ. The name just before them
  // must start with '%'.
  EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()), (std::vector<std::string>{"HELLO", "ZZ"}));
  EXPECT_EQ(names[names.size() - 3][0], '%');
  // SAMPLES lists them too, and ^ROUTINE of %SYS holds them only once.
  c->Execute("zn \"SAMPLES\"");
  // #10 keeps only the value bit of $d. The plain reference is checked from SAMPLES, and the
  // extended reference checks SAMPLES's own ^ROUTINE by name.
  EXPECT_EQ(c->Read("$d(^ROUTINE(\"%srv\"))#10"), "1");
  EXPECT_EQ(c->Read("$d(^|\"SAMPLES\"|ROUTINE(\"%srv\",0))"), "1");
  c->Execute("zn \"USER\"");
  // Delete.
  EXPECT_EQ(c->Read("$$DEL^%R(\"HELLO.INT\",\"USER\")"), "1");
  EXPECT_EQ(c->Read("$$EXIST^%R(\"HELLO.INT\",\"USER\")"), "0");
}

TEST_F(SessionTemplates, FailedSaveIsDecodedAndKeepsNothingHalfWritten) {
  auto c = Connect();
  c->Execute("k rou s rou=##class(%Routine).%New(\"BAD_NAME.INT\")");
  c->Execute("d rou.WriteLine(\" q\")");
  c->Execute("s status=rou.Save()");
  std::string status = c->Read("status");
  // A failed save returns a status beginning with "0 " rather than 1.
  EXPECT_EQ(status.rfind("0 ", 0), 0u) << status;
  // DecomposeStatus fills errs with one message per subscript. The loop then appends each message
  // followed by $c(10), so the joined text always ends in a newline.
  c->Execute("k errs d DecomposeStatus^%apiOBJ(status,.errs,\"-d\")");
  c->Execute("s line=\"\",message=\"\" f  s line=$o(errs(line)) q:line=\"\"  s message=message_errs(line)_$c(10)");
  std::string message = c->Read("message");
  EXPECT_NE(message.find("Invalid routine name"), std::string::npos) << message;
  EXPECT_EQ(message.back(), '\n');
}

TEST_F(SessionTemplates, CompileReportsErrorsByLine) {
  auto c = Connect();
  c->Execute("k rou s rou=##class(%Routine).%New(\"BROKEN.INT\")");
  c->Execute("d rou.WriteLine(\"BROKEN ; x\"),rou.WriteLine(\" s x=(1\"),rou.WriteLine(\" q\")");
  c->Execute("s status=rou.Save() d rou.%Close()");
  // A fresh object is opened after closing the old one, so the compile works from the stored text.
  c->Execute("k out,errs,rou,res s rou=##class(%Routine).%New(\"BROKEN.INT\")");
  std::string closing;
  std::string out = Terminal(*c, "d rou.Compile()", &closing);
  // The closing unit is "<OK>" followed by a zero byte. The s suffix keeps that byte in the
  // literal, which a plain char literal would end at.
  EXPECT_EQ(closing, "<OK>\0"s);
  EXPECT_NE(out.find("BROKEN.INT(2) : "), std::string::npos) << out;
  EXPECT_EQ(out.find("BROKEN.INT(3)"), std::string::npos) << out;
  c->Execute("d rou.%Close() s rou=\"\"");
  // $v("rou","c",name) compiles a routine stored directly in ^ROUTINE.
  c->Execute("s ^ROUTINE(\"GOOD\",1)=\"GOOD q 1\",^ROUTINE(\"GOOD\",0)=$h,^ROUTINE(\"GOOD\")=\"1,8\"");
  out = Terminal(*c, "s tmp=$v(\"rou\",\"c\",\"GOOD\")");
  EXPECT_EQ(c->Read("tmp"), "1");
  EXPECT_NE(out.find("Compiled GOOD.INT"), std::string::npos) << out;
}

TEST_F(SessionTemplates, CompileAndCallsSeeEverySaveOfTheRoutine) {
  // Parsed routines and parsed request texts are cached; none of that may outlive a save.
  auto c = Connect();
  // ASSERT_EQ inside this lambda only returns from the lambda, so the test goes on after a failed
  // save and reports it there.
  auto save = [&](const std::string& full, const std::vector<std::string>& lines) {
    c->Kill("line");
    for (const auto& l : lines) c->Write("line($i(line))", l);
    c->Execute("k rou s rou=##class(%Routine).%New(\"" + full + "\")");
    c->Execute("s line=0 f  s line=$o(line(line)) q:line=\"\"  d rou.WriteLine(line(line))");
    c->Execute("s status=rou.Save() d rou.%Close() k rou");
    ASSERT_EQ(c->Read("status"), "1") << full;
  };
  // Opens the routine fresh on each call and returns what the compile printed.
  auto compile = [&](const std::string& full) {
    c->Execute("k rou s rou=##class(%Routine).%New(\"" + full + "\")");
    std::string out = Terminal(*c, "d rou.Compile()");
    c->Execute("d rou.%Close() k rou");
    return out;
  };
  const std::vector<std::string> good1 = {"CHG ; v1", " q 1", "TWO() q \"a\""};
  const std::vector<std::string> bad = {"CHG ; v2", " s x=(1", "TWO() q \"b\""};
  const std::vector<std::string> good3 = {"CHG ; v3", " q 3", "TWO() q \"c\""};
  save("CHG.INT", good1);
  EXPECT_NE(compile("CHG.INT").find("Compiled CHG.INT"), std::string::npos);
  // The same call is made both as a Read and inside an Execute, so both request paths are checked
  // against each new save.
  EXPECT_EQ(c->Read("$$TWO^CHG()"), "a");
  c->Execute("s r=$$TWO^CHG()");
  EXPECT_EQ(c->Read("r"), "a");
  save("CHG.INT", bad);
  std::string out = compile("CHG.INT");
  EXPECT_NE(out.find("CHG.INT(2) : "), std::string::npos) << out;
  // The same request texts as before, now answered from the new text.
  EXPECT_EQ(c->Read("$$TWO^CHG()"), "b");
  c->Execute("s r=$$TWO^CHG()");
  EXPECT_EQ(c->Read("r"), "b");
  save("CHG.INT", good3);
  out = compile("CHG.INT");
  // No " : " in the output means no line was reported as an error.
  EXPECT_EQ(out.find(" : "), std::string::npos) << out;
  EXPECT_EQ(c->Read("$$TWO^CHG()"), "c");
  // Compiling twice reports the same; a save of the same text keeps it compiled.
  EXPECT_EQ(compile("CHG.INT"), out);
  save("CHG.INT", good3);
  EXPECT_EQ(compile("CHG.INT"), out);
  // Request texts that name their target through indirection follow it, however often the
  // same text comes.
  c->Write("ref", "a");
  // Writing to "@ref" sets the variable that ref names, first a, then b. The identical text "s
  // @ref=@ref+10" must therefore reach a different target each time, giving a=11 and b=12.
  c->Write("@ref", "1");
  c->Execute("s @ref=@ref+10");
  c->Write("ref", "b");
  c->Write("@ref", "2");
  c->Execute("s @ref=@ref+10");
  EXPECT_EQ(c->Read("a_\",\"_b"), "11,12");
  EXPECT_EQ(c->Read("@ref"), "12");
  // Pointing ref back at a makes the same read text return a's value.
  c->Write("ref", "a");
  EXPECT_EQ(c->Read("@ref"), "11");
  // The line local of the editor's save keeps counting from what it holds.
  c->Kill("line");
  // After the kill, two $i writes leave line=2 and line(2)="y", so the counter starts again from
  // what the local holds.
  c->Write("line($i(line))", "x");
  c->Write("line($i(line))", "y");
  EXPECT_EQ(c->Read("line_\",\"_line(2)"), "2,y");
  // The error must come right after the header line "Compiling routine NOSUCH.INT\r\n", so its
  // offset equals that header's length of 30.
  EXPECT_EQ(compile("NOSUCH.INT").find("NOSUCH.INT : routine does not exist"), std::string("Compiling routine NOSUCH.INT\r\n").size());
  // A MAC routine changed and compiled again makes a new INT.
  save("CHGM.MAC", {"CHGM ; m", " q \"first\""});
  // Each compile of the MAC must produce a fresh INT, so the second call returns "second".
  compile("CHGM.MAC");
  EXPECT_EQ(c->Read("$$^CHGM"), "first");
  save("CHGM.MAC", {"CHGM ; m", " q \"second\""});
  compile("CHGM.MAC");
  EXPECT_EQ(c->Read("$$^CHGM"), "second");
}

TEST_F(SessionTemplates, MacCompileRunsThePreprocessor) {
  auto c = Connect();
  // Unlike the other save helpers, each line is passed through tmpline and written at once, and a
  // failed status is only an EXPECT.
  auto save = [&](const std::string& full, const std::vector<std::string>& lines) {
    c->Execute("k rou s rou=##class(%Routine).%New(\"" + full + "\")");
    for (const auto& l : lines) {
      c->Write("tmpline", l);
      c->Execute("d rou.WriteLine(tmpline)");
    }
    c->Execute("s status=rou.Save() d rou.%Close()");
    EXPECT_EQ(c->Read("status"), "1") << full;
  };
  save("DEFS.INC", {"#define GREET \"hello\"", "#define TWICE(%x) (%x*2)"});
  // "#include DEFS" takes the DEFS.INC saved above. $$$GREET_$$$TWICE(21) expands to
  // "hello"_(21*2), which the routine returns as "hello42".
  save("MYAPP.MAC", {"#include DEFS", "MYAPP ; app", " q $$$GREET_$$$TWICE(21)"});
  c->Execute("k rou s rou=##class(%Routine).%New(\"MYAPP.MAC\")");
  std::string out = Terminal(*c, "d rou.Compile()");
  EXPECT_EQ(out.find(" : "), std::string::npos) << out;
  EXPECT_EQ(c->Read("$$^MYAPP"), "hello42");
  // Compiling the MAC left an INT routine behind.
  EXPECT_EQ(c->Read("$$EXIST^%R(\"MYAPP.INT\",\"USER\")"), "1");
  save("BADMAC.MAC", {"BADMAC ; x", " q $$$NOPE"});
  c->Execute("k rou s rou=##class(%Routine).%New(\"BADMAC.MAC\")");
  out = Terminal(*c, "d rou.Compile()");
  EXPECT_NE(out.find("BADMAC.MAC(2) : undefined macro $$$NOPE"), std::string::npos) << out;
}

TEST_F(SessionTemplates, GlobalTreeBatchAndEditing) {
  auto c = Connect();
  // The doubled quote in the M literal stores the value q"uote in ^A(3).
  c->Execute("k ^A s ^A(\"x\")=1,^A(\"x\",2)=\"two\",^A(\"y\")=$lb(\"a\",2),^A(3)=\"q\"\"uote\"");
  // The tree fetch, as the global editor sends it.
  std::vector<std::string> seen;
  std::string s;
  // Steps through the first-level subscripts the way the editor does: getmp holds a reference with
  // the previous subscript, starting from the empty one. $O gives the next subscript and $d its
  // state: 3 and y hold only a value (1), and x holds a value and a child (11).
  for (;;) {
    c->Write("getmp", "^A(\"" + s + "\")");
    s = c->Read("$O(@getmp)");
    if (s.empty()) break;
    c->Write("getmp", "^A(\"" + s + "\")");
    seen.push_back(s + ":" + c->Read("$d(@getmp)"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"3:1", "x:11", "y:1"}));
  // The string subscript "3" reaches the node that was set with the number 3.
  c->Write("getmp", "^A(\"3\")");
  EXPECT_EQ(c->Read("@getmp"), "q\"uote");
  // Write and kill through getmp.
  c->Write("getmp", "^A(\"z\")");
  // getmp now names ^A("z"), so the indirect set stores a two-element list there.
  c->Execute("s @getmp=$LB(\"a\",2)");
  EXPECT_EQ(c->Read("$listlength(^A(\"z\"))"), "2");
  c->Kill("^A(\"x\")");
  EXPECT_EQ(c->Read("$d(^A(\"x\",2))"), "0");
  // An expression that fails leaves the value and comes back as text.
  EXPECT_EQ(c->Execute("s @getmp=1/0").rfind("<DIVIDE>", 0), 0u);
  // The global directory.
  std::vector<std::string> globals;
  for (std::string n = c->Read("$o(^$g(\"\"))"); !n.empty(); n = c->Read("$o(^$g(\"" + n + "\"))"))
    globals.push_back(n);
  EXPECT_NE(std::find(globals.begin(), globals.end(), "^A"), globals.end());
}

TEST_F(SessionTemplates, ErrorsComeBackAsReplyText) {
  auto c = Connect();
  EXPECT_EQ(c->Read("undefinedvar").rfind("<UNDEFINED>", 0), 0u);
  EXPECT_EQ(c->Execute("s x=").rfind("<SYNTAX>", 0), 0u);
  std::string closing;
  // In a terminal request the error is carried by the closing unit, not by the output.
  Terminal(*c, "w 1 s y=1/0", &closing);
  EXPECT_EQ(closing.rfind("<DIVIDE>", 0), 0u);
  // The session still answers after each error.
  EXPECT_EQ(c->Read("\"still here\""), "still here");
  // A session has no input: READ fails at once, or times out, and never hangs.
  EXPECT_EQ(c->Execute("r x").front(), '<');
  // A 0.2 second timed read ends with $t set to 0.
  c->Execute("r y:0.2 s t=$t");
  EXPECT_EQ(c->Read("t"), "0");
  // A zero byte printed in a terminal request never cuts the stream.
  EXPECT_EQ(Terminal(*c, "w \"a\",$c(0),\"b\""), "ab");
  EXPECT_EQ(c->Read("2*3"), "6");
}

TEST_F(SessionTemplates, ExportDateLineAndTag) {
  auto c = Connect();
  // INT^%T sets %TIM, which the next read uses. Both header expressions only have to evaluate and
  // keep their literal prefix.
  c->Execute("D INT^%T");
  std::string line = c->Read("\"%RO on \"_$ZDATE($H,2,,4)_\"  \"_%TIM");
  EXPECT_EQ(line.rfind("%RO on ", 0), 0u) << line;
  std::string tag = c->Read("\"OrvaneRE \"_$zd($h,3)_\" \"_$zt($p($h,\",\",2),2)");
  EXPECT_EQ(tag.rfind("OrvaneRE ", 0), 0u) << tag;
}

TEST_F(SessionTemplates, SessionCreateWithCredentials) {
  struct Case {
    const char* Password;
    bool SignedOn;
  };
  // Each connection is built by hand with credentials in Authorization, so sign-on happens inside
  // SetActive. With the wrong password the connection is still active, but its requests are
  // refused with <PROTECT>.
  for (const Case& k : {Case{kPassword, true}, Case{"wrong", false}}) {
    TZelvarConnect c;
    c.SetServerAddress("127.0.0.1");
    c.SetServerPort(Port());
    c.SetNameSpace("SAMPLES");
    c.Authorization().Active = true;
    c.Authorization().UserName = kUser;
    c.Authorization().Password = k.Password;
    c.Authorization().Application = "test";
    c.SetActive(true);
    ASSERT_TRUE(c.Active());
    if (k.SignedOn) {
      EXPECT_EQ(c.Read("$znspace"), "SAMPLES");
      EXPECT_EQ(c.Read("%username"), kUser);
      EXPECT_EQ(c.Read("$d(%password)"), "0");
    } else {
      EXPECT_EQ(c.Read("$znspace").rfind("<PROTECT>", 0), 0u);
    }
  }
}

TEST_F(SessionTemplates, RoutineImportSequence) {
  auto c = Connect();
  // As the import wizard stores a routine: delete, send lines, create, save, compile.
  c->Execute("d ##class(%Routine).Delete(\"IMP.INT\",0)");
  c->Execute("k line,rou");
  for (const char* l : {"IMP ; imported", " q 7"}) c->Write("line($i(line))", l);
  c->Execute("k rou s rou=##class(%Routine).%New(\"IMP.INT\")");
  c->Execute("s line=0 f  s line=$o(line(line)) q:line=\"\"  d rou.WriteLine(line(line))");
  c->Execute("s status=rou.Save()");
  EXPECT_EQ(c->Read("status"), "1");
  c->Execute("d rou.%Close() k rou");
  c->Execute("k out,errs,rou,res s rou=##class(%Routine).%New(\"IMP.INT\")");
  std::string out = Terminal(*c, "d rou.Compile()");
  EXPECT_EQ(out.find(" : "), std::string::npos) << out;
  EXPECT_EQ(c->Read("$$^IMP"), "7");
  // The system routine installer writes ^ROUTINE itself and compiles with $v("rou","c",...).
  std::string file = FDir + "/install.rou";
  {
    std::ofstream f(file);
    f << "header\r\nsecond\r\nZINST.INT\r\nZINST ; installed\r\n q 1\r\n\r\n\r\n";
  }
  std::string log;
  // The installer's progress arrives as terminal output, so the handler is set around the call and
  // cleared before log goes out of scope.
  c->OnTerminalOutput = [&](TZelvarConnect&, const std::string& v) { log += v; };
  orvane::connection::ImportSysRoutines(*c, file);
  c->OnTerminalOutput = nullptr;
  EXPECT_NE(log.find("Routine ZINST.INT has been compiled."), std::string::npos) << log;
  EXPECT_EQ(c->Read("$$^ZINST"), "1");
}

TEST_F(SessionTemplates, GlobalExportImportAndPatternSearch) {
  auto c = Connect();
  c->Execute("k ^Exp s ^Exp=\"top\",^Exp(1)=\"one\",^Exp(1,\"a b\")=\"q\"\"x\",^Exp(\"z\")=$lb(1,\"s\")");
  // Export walk: three requests per node.
  std::vector<std::pair<std::string, std::string>> nodes;
  c->Write("name", "^Exp");
  // $q never returns the top node, so the top's value is read only when $d#2 shows it holds one.
  if (c->Read("$d(@name)#2") == "1") nodes.push_back({"^Exp", c->Read("@name")});
  c->Write("name", "^Exp");
  // $q moves name to the next node in depth-first order and returns empty after the last one,
  // giving the top plus three nodes.
  c->Execute("s name=$q(@name)");
  for (std::string r = c->Read("name"); !r.empty(); r = c->Read("name")) {
    nodes.push_back({r, c->Read("@name")});
    c->Execute("s name=$q(@name)");
  }
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[1].first, "^Exp(1)");
  EXPECT_EQ(nodes[2].first, "^Exp(1,\"a b\")");
  EXPECT_EQ(nodes[3].first, "^Exp(\"z\")");
  // Import: Write of each reference with its value recreates the global.
  c->Execute("k ^Exp");
  // Write with each full reference and its value is enough to rebuild the whole killed global.
  for (const auto& [ref, value] : nodes) c->Write(ref, value);
  EXPECT_EQ(c->Read("^Exp(1,\"a b\")"), "q\"x");
  EXPECT_EQ(c->Read("$lg(^Exp(\"z\"),2)"), "s");
  // Pattern search: $QUERY steps on ref and the subscripts as a $LIST.
  c->Write("ref", "^Exp");
  std::vector<std::string> found;
  for (;;) {
    // Starting from ^Exp, $Q visits the three nodes under it, not the top.
    c->Execute("s ref=$Q(@ref)");
    std::string q = c->Read("ref");
    if (q.empty()) break;
    found.push_back(q);
  }
  EXPECT_EQ(found.size(), 3u);
  c->Write("ref", "^Exp(1,\"a b\")");
  // $QL counts 2 subscripts, so i runs from 1 to 3, and $QS(ref,0) puts the global name first. The
  // result is the list ^Exp, 1, "a b".
  c->Execute("k li f i=1:1:$QL(ref)+1 s $li(li,i)=$QS(ref,i-1)");
  orvane::mvalues::TMList li;
  li.SetAllList(c->Read("li"));
  ASSERT_EQ(li.GetLength(), 3);
  EXPECT_EQ(li.GetList(1), "^Exp");
  EXPECT_EQ(li.GetList(2), "1");
  EXPECT_EQ(li.GetList(3), "a b");
}

TEST_F(SessionTemplates, PasswordsNeverReachTheLog) {
  // The sink may be called from server threads while the test thread reads log, so appends are
  // guarded.
  std::mutex m;
  std::string log;
  // Debug is set so that every message, sign-on traffic included, reaches the sink.
  zelvar::net::SetLogLevel(zelvar::net::LogLevel::Debug);
  zelvar::net::SetLogSink([&](zelvar::net::LogLevel, std::string_view line) {
    std::lock_guard lock(m);
    log.append(line).push_back('\n');
  });
  {
    auto c = Connect("USER", false);
    EXPECT_FALSE(orvane::connection::DatabaseSignOnWith(*c, kUser, "wrong-guess-123"));
    EXPECT_TRUE(orvane::connection::DatabaseSignOnWith(*c, kUser, kPassword));
    // A second connection signs on through Authorization during SetActive, and the Read makes it
    // send a request.
    TZelvarConnect created;
    created.SetServerAddress("127.0.0.1");
    created.SetServerPort(Port());
    created.Authorization().Active = true;
    created.Authorization().UserName = kUser;
    created.Authorization().Password = kPassword;
    created.SetActive(true);
    created.Read("1");
  }
  // The level goes back to Info. The sink is then replaced before the locals it captures by
  // reference go out of scope.
  zelvar::net::SetLogLevel(zelvar::net::LogLevel::Info);
  zelvar::net::SetLogSink([](zelvar::net::LogLevel, std::string_view) {});  // before m and log go
  // Refusal and acceptance are both logged under the user name, while neither the real nor the
  // wrong password appears.
  EXPECT_NE(log.find("sign-on as tester refused"), std::string::npos) << log;
  EXPECT_NE(log.find("sign-on as tester accepted"), std::string::npos) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
  EXPECT_EQ(log.find("wrong-guess-123"), std::string::npos) << log;
}
