// The M text the Orvane tools send to the server, filled as the tools fill it: every one
// must parse, and those that need nothing beyond the engine (or the stand-ins below for
// what the server adds: wo^%srv, %R, %Routine, $SYSTEM.Security, $VIEW("dbg"), JOB) must run.
#include <gtest/gtest.h>

#include "server/engine/tests/TestMachine.h"
#include "server/engine/Parser.h"
#include "server/engine/Registries.h"
#include "server/engine/RoutineCache.h"
#include "server/engine/Symbols.h"
#include "server/storage/KeyCodec.h"

using namespace zelvar::engine;

namespace {

// The kind decides which call handles a template. Exec is a command line for Execute and
// ParseCommandLine. Read is an expression for Evaluate and ParseExpression. SetRef and KillRef are
// references for SetReference or KillReference, and ParseReference.
enum Kind { Exec, Read, SetRef, KillRef };

struct Template {
  Kind K;
  std::string Text;
  std::string Value{};  // for SetRef: the value; for Read: the expected value ("*" = any)
  bool Run = true;    // false: parsed only (needs the server's own routines)
};

// WriteLine collects its first argument. Save stores the collected lines in ^ROUTINE of the job's
// namespace, under the name cut at its first dot ("ROU.INT" becomes ROU). Compile only writes a
// line to the job's output, which the run test looks for. Any other method goes to the MObject
// base.
class FakeRoutine : public MObject {
 public:
  explicit FakeRoutine(std::string name) : Name(std::move(name)) {}
  std::string ClassName() const override { return "%Routine"; }
  MValue Call(Job& job, std::string_view method, std::vector<CallArg>& args) override {
    if (method == "WriteLine") {
      Lines.push_back(args.empty() ? "" : args[0].Value.Str());
      return MValue();
    }
    if (method == "Save") {
      std::vector<std::string> lines = Lines;
      std::string rou = Name.substr(0, Name.find('.'));
      RoutineCache::WriteLines(job.Space(), "ROUTINE", rou, lines);
      return MValue("1");
    }
    if (method == "Compile") {
      job.WriteOut("Compiling routine " + Name + "\n");
      return MValue("1");
    }
    return MObject::Call(job, method, args);
  }
  std::string Name;
  std::vector<std::string> Lines;
};

class Templates : public ::testing::Test {
 protected:
  void SetUp() override {
    Registries& reg = tm.M->Registry();
    // Each call appends its first argument to Chunks, or an empty string when there is none, so
    // the run test can count what was delivered.
    reg.AddNativeLabel("%srv", "wo", [this](Job&, std::vector<CallArg>& a, bool) {
      Chunks.push_back(a.empty() ? "" : a[0].Value.Str());
      return MValue();
    });
    // The new FakeRoutine is named by the first argument and handed to the job as an object.
    reg.AddClassMethod("%Routine", "%New", [](Job& job, std::vector<CallArg>& a) {
      return job.NewObject(std::make_shared<FakeRoutine>(a.empty() ? "" : a[0].Value.Str()));
    });
    // The name is cut at the first dot, as Save does, before killing ^ROUTINE(name) in the current
    // namespace.
    reg.AddClassMethod("%Routine", "Delete", [](Job& job, std::vector<CallArg>& a) {
      std::string name = a.empty() ? "" : a[0].Value.Str();
      std::vector<std::string> subs{name.substr(0, name.find('.'))};
      job.Space().Kill("ROUTINE", subs);
      return MValue("1");
    });
    // Login succeeds only with exactly two arguments whose second is "secret". The blank sign-on
    // template therefore reads 0, and the one after %password is set reads 1.
    reg.AddClassMethod("%SYSTEM.Security", "Login", [](Job&, std::vector<CallArg>& a) {
      return MValue(a.size() == 2 && a[1].Value.Str() == "secret" ? "1" : "0");
    });
    reg.AddClassMethod("%SYSTEM.License", "Login", [](Job&, std::vector<CallArg>&) { return MValue("1"); });
    // The view always returns 0 and reports through the local dbg. For example,
    // $v("dbg",1008,"4711",-1) sets dbg to 1, so count becomes 1 and the loop over i=0:1:1
    // delivers frame0 and frame1. Code 1007 sets dbg to sv followed by its fourth argument. Other
    // codes leave dbg unchanged.
    reg.AddView("dbg", [](Job& job, std::vector<MValue>& a) {
      std::int64_t code = a.size() > 1 ? a[1].ToInt() : 0;
      if (code == 1008 && a.size() > 3) {
        std::int64_t i = a[3].ToInt();
        job.SetLocal("dbg", i == -1 ? "1" : "frame" + std::to_string(i));
      } else if (code == 1007) {
        job.SetLocal("dbg", "sv" + a[3].Str());
      }
      return MValue("0");
    });
    // This view answers 1 whatever it is asked, so the s tmp=$v("rou",...) template can run.
    reg.AddView("rou", [](Job&, std::vector<MValue>&) { return MValue("1"); });
    reg.AddNativeLabel("%apiOBJ", "DecomposeStatus", [](Job&, std::vector<CallArg>& a, bool) {
      if (a.size() > 1 && a[1].Ref) {
        std::string key;
        zelvar::storage::AppendSubscript(key, "1");
        LocalNode& n = locals::Ensure(*a[1].Ref, std::vector<std::string>{key});
        n.Value = MValue("ERROR #5001: stand-in");
        n.HasValue = true;
      }
      return MValue();
    });
    // INT^%T sets %TIM, which the "%RO on" header template reads.
    reg.AddNativeLabel("%T", "INT", [](Job& job, std::vector<CallArg>&, bool) {
      job.SetLocal("%TIM", "10:30 AM");
      return MValue();
    });
    // JOB starts nothing here: the request is recorded as label^routine, and 4242 is returned,
    // which $zchild reads after j LABEL^ROU.
    tm.M->SetJobStarter([this](Job&, const JobRequest& r) -> std::int64_t {
      Jobs.push_back(r.Label + "^" + r.Routine);
      return 4242;
    });
    // A stand-in %R written in M, stored where % routines live.
    std::vector<std::string> r = {
        "%R ; routine library stand-in",
        "EXIST(name,ns) q $d(^ROUTINE($p(name,\".\")))>0",
        "DATE(name,x,ns) q $g(^ROUTINE($p(name,\".\"),0))",
        "ROUTINE(name,lines,errs,opt,a,b,ns) n i,r s r=$p(name,\".\") k lines",
        " f i=1:1:+$g(^ROUTINE(r)) s lines(i)=^ROUTINE(r,i)",
        " q 1",
        "DEL(name,ns) k ^ROUTINE($p(name,\".\")) q 1",
    };
    // The ROUTINE entry of this %R copies ^ROUTINE(r,1) through ^ROUTINE(r,count) into lines. The
    // later write loop prints those lines, which the run test compares with ROU's text.
    RoutineCache::WriteLines(*tm.Db->GetNamespace("%SYS"), "ROUTINE", "%R", r);
    // ROU supplies LABEL for the JOB template, and its three lines are the text the run test
    // expects in the output.
    std::vector<std::string> rou = {"ROU ; a routine", "LABEL w \"hi\",!", " q"};
    RoutineCache::WriteLines(tm.J->Space(), "ROUTINE", "ROU", rou);
  }

  TestMachine tm;
  std::vector<std::string> Chunks;
  std::vector<std::string> Jobs;
};

// The table is built once and returned by reference. Order matters, because the run test executes
// the templates one after another in the same job and later ones read what earlier ones left. For
// example, ^ZTPL must be set before the $q walk, rou created before WriteLine, and %password set
// before the second Login.
const std::vector<Template>& All() {
  static const std::vector<Template> t = {
      // Data commands and group delivery.
      {Exec, "s n=\"\" f  s n=$o(^ROUTINE(n)) q:n=\"\"  d wo^%srv(n)"},
      {Exec, "s n=\"\" f  s n=$o(^ROUTINE(n)) q:n=\"\"  w n"},
      {Read, "$d(^$R(\"%srv\"))", "1"},
      {Read, "$d(^$R(\"%MPP\"))", "0"},
      {Read, "$d(^$R(\"%RSEL\"))", "0"},
      {SetRef, "^ROUTINE(\"IMP\",1)", "IMP ; imported"},
      {SetRef, "^ROUTINE(\"IMP\",2)", " w \"imp\",! q"},
      {Exec, "s ^ROUTINE(\"IMP\",0)=$h"},
      {Exec, "s ^ROUTINE(\"IMP\")=\"2,26\""},
      {Exec, "s tmp=$v(\"rou\",\"c\",\"IMP\")"},
      {Exec, "d ^IMP"},
      // In-process machine mode.
      {SetRef, "%1", "x(1)"},
      {SetRef, "%2", "5"},
      {Exec, "s @%1=%2"},
      {Read, "x(1)", "5"},
      {Exec, "k @%1"},
      {Read, "$d(x(1))", "0"},
      // BLOB transfer.
      {Read, "$$CreateBLOB(\"name\")", "", false},
      {Exec, "s LockResult(\"4711\")=0"},
      {Exec, "l +^BLOB(5):10 e  s LockResult(\"4711\")=-1"},
      {Read, "LockResult(\"4711\")", "0"},
      {Exec, "s ^BLOB(5)=\"name~1~\",^BLOB(5,1)=\"abc\""},
      {Read, "^BLOB(5)", "name~1~"},
      {Read, "^BLOB(5,1)", "abc"},
      {KillRef, "LockResult(\"4711\")"},
      {Exec, "l -^BLOB(5)"},
      {Exec, "d ClearBLOB(5,0)", "", false},
      {Exec, "d AddBLOBBlock(5,\"a\"\"b\")", "", false},
      {Exec, "d DeleteBLOB(5)", "", false},
      {Exec, "d SubsMsgs(\"evt\",1,1,\"OnMsgCallBack\")", "", false},
      {Exec, "d SubsMsgs(\"evt\",0,0,\"OnMsgCallBack\")", "", false},
      // Sign-on.
      {Read, "$SYSTEM.Security.Login(\" \",\" \")", "0"},
      {SetRef, "%username", "dev"},
      {SetRef, "%password", "secret"},
      {Read, "$SYSTEM.Security.Login(%username,%password)", "1"},
      {KillRef, "%password"},
      {Read, "$system.License.Login(%username)", "1"},
      {Exec, "zn \"USER\""},
      // Routine store operations.
      {Read, "$$EXIST^%R(\"ROU.INT\",\"USER\")", "1"},
      {Read, "$$DATE^%R(\"ROU.INT\",0,\"USER\")", "*"},
      {Read, "$$ROUTINE^%R(\"ROU.INT\",.lines,.errs,\"L\",,,\"USER\")", "1"},
      {Exec, "s i=0 f  s i=$o(lines(i)) q:i=\"\"  w lines(i),!"},
      {Read, "$$DEL^%R(\"ROU.INT\",\"USER\")", "1"},
      {KillRef, "line"},
      {SetRef, "line($i(line))", "ROU ; saved again"},
      {SetRef, "line($i(line))", " "},
      {SetRef, "line($i(line))", " q"},
      {Exec, "k rou s rou=##class(%Routine).%New(\"ROU.INT\")"},
      {Exec, "s line=0 f  s line=$o(line(line)) q:line=\"\"  d rou.WriteLine(line(line))"},
      {Exec, "s status=rou.Save()"},
      {Read, "status", "1"},
      {Exec, "d rou.%Close() k rou"},
      {Exec, "k errs d DecomposeStatus^%apiOBJ(status,.errs,\"-d\")"},
      {Exec, "s line=\"\",message=\"\" f  s line=$o(errs(line)) q:line=\"\"  s message=message_errs(line)_$c(10)"},
      {Read, "message", "ERROR #5001: stand-in\n"},
      {Exec, "k out,errs,rou,res s rou=##class(%Routine).%New(\"ROU.INT\")"},
      {Exec, "d rou.Compile()"},
      {Exec, "d rou.Compile(\"k\")"},
      {Exec, "d rou.%Close() s rou=\"\""},
      {Exec, "d ##class(%Routine).Delete(\"ROU.INT\",0)"},
      {Exec, "k line,rou"},
      // Routine and global interchange.
      {Read, "$znspace", "USER"},
      {Exec, "D INT^%T"},
      {Read, "\"%RO on \"_$ZDATE($H,2,,4)_\"  \"_%TIM", "*"},
      {Exec,
       "N IO,D,P,I,A,X,L S IO=$I R D U 0 W !,D,! S P=\"^\" F  U IO R A Q:A=\"\"  I $P(A,P,3) S L=$P(A,P,5) S:L "
       "X=$ZU(55,L) ZL  ZS @$P(A,P) S:L X=$ZU(55,0) U 0 W !,$P(A,P,1,2),?20,\" loaded\" ;(Self-loading)",
       "", false},
      {Read, "\"OrvaneRE \"_$zd($h,3)_\" \"_$zt($p($h,\",\",2),2)", "*"},
      {Exec, "n l r l f  r l q:$e(l)'=\"^\"  r @l ", "", false},
      {Exec, "s ^ZTPL(1)=\"a\",^ZTPL(1,2)=\"b\",^ZTPL2=1"},
      {Read, "$o(^$G(\"\"))", "*"},
      {Read, "$o(^$G(\"^ZTPL\"))", "^ZTPL2"},
      {SetRef, "name", "^ZTPL"},
      {Read, "$d(@name)#2", "0"},
      {Exec, "s name=$q(@name)"},
      {Read, "name", "^ZTPL(1)"},
      {Read, "@name", "a"},
      {Exec, "s name=$q(@name)"},
      {Read, "name", "^ZTPL(1,2)"},
      {Exec, "s name=$q(@name)"},
      {Read, "name", ""},
      // Debugger.
      {Read, "$v(\"dbg\",1000,\"4711\")", "0"},
      {Read, "$v(\"dbg\",1001,\"4711\")", "0"},
      {Read, "$v(\"dbg\",1004,4711,-3,\"LABEL\",0,2,\"USER\",\"ROU\")", "0"},
      {Read, "$v(\"dbg\",1005,4711,2,\"USER\",\"ROU\")", "0"},
      {Read, "$v(\"dbg\",1006,\"4711\",\"$p(\"\"a^b\"\",\"\"^\"\",2)\")", "0"},
      {Exec, "f i=0:1:14 s tmp=$v(\"dbg\",1007,\"4711\",i) d wo^%srv($g(dbg))"},
      {Read, "tmp", "0"},
      {Exec, "s tmp=$v(\"dbg\",1008,\"4711\",-1) s count=dbg"},
      {Exec, "f i=0:1:count s tmp=$v(\"dbg\",1008,\"4711\",i) d wo^%srv(dbg)"},
      {Read, "$v(\"dbg\",1009,\"4711\")", "0"},
      {Read, "$v(\"dbg\",1010,\"4711\")", "0"},
      {Read, "$v(\"dbg\",1014)", "0"},
      {Read, "$v(\"dbg\",1015)", "0"},
      {Read, "$v(\"dbg\",1016)", "0"},
      {Read, "$j", "*"},
      {Exec, "j LABEL^ROU"},
      {Read, "$zchild", "4242"},
      {Read, "$o(^$J(\"\"))", "*"},
      {Read, "$G(^$J($j))", "*"},
      {Read, "dbgerr", "", false},
      // Global editor.
      {SetRef, "getmp", "^ZTPL(\"\")"},
      {Read, "$O(@getmp)", "1"},
      {SetRef, "getmp", "^ZTPL(\"1\")"},
      {Read, "$d(@getmp)", "11"},
      {Read, "@getmp", "a"},
      {SetRef, "getmp", "^ZTPL"},
      {Read, "$D(@getmp)", "10"},
      {SetRef, "ref", "^ZTPL"},
      {Exec, "s ref=$Q(@ref)"},
      {Read, "ref", "^ZTPL(1)"},
      {Exec, "k li f i=1:1:$QL(ref)+1 s $li(li,i)=$QS(ref,i-1)"},
      {Read, "$ll(li)", "2"},
      {Read, "$li(li,1)_$li(li,2)", "^ZTPL1"},
      {Read, "$D(^ZTPL(\"1\",\"2\"))", "1"},
      {SetRef, "getmp", "^ZTPL(\"1\",\"2\")"},
      {Exec, "s @getmp=$LB(\"a\",2)"},
      {Read, "$ll(^ZTPL(1,2))", "2"},
      {KillRef, "^ZTPL(\"1\")"},
      {Read, "$d(^ZTPL)", "0"},
      {Exec, "k NS F I=1:1:$ZU(90,0) S NS($ZU(90,2,0,I))=\"\""},
      {Read, "$o(NS(\"\"))", "%SYS"},
      {Read, "$o(NS(\"%SYS\"))", "USER"},
      {Read, "$o(NS(\"USER\"))", ""},
      {Read, "$o(^$g(\"\"))", "*"},
  };
  return t;
}

// Every template is parsed, including those with Run false, each with a fresh Parser over a local
// Symbols table. The parse call is chosen by Kind.
TEST_F(Templates, EveryTemplateParses) {
  Symbols syms;
  for (const Template& t : All()) {
    Parser p(syms);
    ParseError err;
    switch (t.K) {
      case Exec: {
        Line line = p.ParseCommandLine(t.Text);
        EXPECT_FALSE(line.HasError) << t.Text << ": " << line.Error.Message << " at " << line.Error.Col;
        break;
      }
      case Read:
        EXPECT_TRUE(p.ParseExpression(t.Text, err)) << t.Text << ": " << err.Message << " at " << err.Col;
        break;
      case SetRef: case KillRef:
        EXPECT_TRUE(p.ParseReference(t.Text, err)) << t.Text << ": " << err.Message << " at " << err.Col;
        break;
    }
  }
}

// Templates run in table order on tm.J, and those with Run false are skipped. A Read whose Value
// is "*" only has to succeed; any other Read must give exactly Value.
TEST_F(Templates, RunnableTemplatesRun) {
  for (const Template& t : All()) {
    if (!t.Run) continue;
    RunResult r;
    switch (t.K) {
      case Exec: r = tm.J->Execute(t.Text); break;
      case Read: r = tm.J->Evaluate(t.Text); break;
      case SetRef: r = tm.J->SetReference(t.Text, t.Value); break;
      case KillRef: r = tm.J->KillReference(t.Text); break;
    }
    EXPECT_TRUE(r.Ok) << t.Text << ": " << r.Error;
    if (t.K == Read && t.Value != "*") {
      EXPECT_EQ(r.Value, t.Value) << t.Text;
    }
  }
  // What the group reads delivered, one chunk per call.
  ASSERT_GE(Chunks.size(), 2u + 15u);
  // The routine list of USER shows the % routines of %SYS too, in collating order.
  EXPECT_EQ(Chunks[0], "%R");
  // The first template's walk of ^ROUTINE delivers %R and ROU. The 15 counted beyond them are the
  // sv chunks of the 1007 loop over i=0:1:14, and the 1008 loop adds frame0 and frame1.
  EXPECT_EQ(Chunks[1], "ROU");
  // Only the one j LABEL^ROU template reaches the job starter.
  EXPECT_EQ(Jobs, std::vector<std::string>{"LABEL^ROU"});
  // "imp" comes from d ^IMP, the ROU text from the write loop after $$ROUTINE^%R, and the
  // Compiling line from rou.Compile().
  std::string out = tm.Output();
  EXPECT_NE(out.find("imp\n"), std::string::npos);
  EXPECT_NE(out.find("ROU ; a routine\nLABEL w \"hi\",!\n q\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Compiling routine ROU.INT\n"), std::string::npos);
  // The count=1 loop delivers frame0 once, and no other chunk is frame0.
  EXPECT_EQ(std::count(Chunks.begin(), Chunks.end(), std::string("frame0")), 1);
}

}  // namespace
