/*
 * Tests the interpreter through a TestMachine, whose job runs M code with tm.Run and whose
 * principal device output is collected with tm.Output. Most tests feed several command lines to
 * one job through RunAll, so locals, globals and the current namespace carry from one case to the
 * next. Other tests write routine text into ^ROUTINE with RoutineCache::WriteLines before calling
 * it, register classes, native labels and a job starter on the machine's registry, or start
 * further Jobs and threads on the same machine to test locks, interrupts and concurrent runs.
 * Error tests compare only the start of the error text, and they clear $ECODE after each case.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "server/engine/tests/TestMachine.h"
#include "server/engine/FdDevice.h"
#include "server/engine/Registries.h"
#include "server/engine/RoutineCache.h"

using namespace zelvar::engine;

namespace {

// One command line and the exact text it must write to the principal device.
struct OutCase {
  const char* Code;
  const char* Out;
};

// Each case runs in the same job, so cases may build on earlier ones.
void RunAll(TestMachine& tm, const std::vector<OutCase>& cases) {
  // Output is read after every case, so each case's expected text holds only what that case wrote.
  for (const auto& c : cases) {
    RunResult r = tm.Run(c.Code);
    EXPECT_TRUE(r.Ok) << c.Code << ": " << r.Error;
    EXPECT_EQ(tm.Output(), c.Out) << c.Code;
  }
}

TEST(Interpreter, RunsCommandLines) {
  TestMachine tm;
  // Worked values: 7\2 is 3, 7#2 is 1 and -7#2 is also 1, so the line prints "3113.5". $I(CNT,10)
  // adds 10 to 2 and gives 12. A $LB of 1 and a $LB of "1" have the same length but are not equal.
  // The $LISTNEXT loop prints "?" for the missing middle element. $D(^$G("^ZG2")) is 10 because
  // only ^ZG2(1) holds data.
  RunAll(tm, {
                 {"W 1+2", "3"},
                 {"S X=5 W X*2", "10"},
                 {"W \"a\"_\"b\",!", "ab\n"},
                 {"F I=1:1:3 W I", "123"},
                 {"S A(1)=1,A(2)=2 S K=\"\" F  S K=$O(A(K)) Q:K=\"\"  W K", "12"},
                 {"W $P(\"a^b^c\",\"^\",2)", "b"},
                 {"I 1 W \"y\"", "y"},
                 {"I 0 W \"y\"", ""},
                 {"I 0 W 1 E  W 2", ""},
                 {"E  W 2", "2"},
                 {"W 7\\2,7#2,-7#2,7/2", "3113.5"},
                 {"W 1/3", ".3333333333333333333"},
                 {"W 2/3", ".6666666666666666667"},
                 {"S (A,B,C)=7 W A+B+C", "21"},
                 {"S X=\"abc\",$E(X,2)=\"Z\" W X", "aZc"},
                 {"S L=$LB(1,\"a\",2.5) W $LL(L),$LI(L,2),$LI(L,3)", "3a2.5"},
                 {"S $LI(L,2)=\"b\" W $LI(L,2),$LL(L)", "b3"},
                 {"W $L($LB(1)),\" \",$L($LB(\"1\"))", "3 3"},
                 {"W $LB(1)=$LB(\"1\")", "0"},
                 {"W $CASE(2,1:\"a\",2:\"b\",:\"z\"),$CASE(9,1:\"a\",:\"z\")", "bz"},
                 {"S P=0,L=$LB(\"x\",,3) F  Q:'$LISTNEXT(L,.P,.V)  W $G(V,\"?\"),\";\"", "x;?;3;"},
                 {"W $ZCVT(\"abc\",\"U\"),$ZSTRIP(\"  x  \",\"<>W\")", "ABCx"},
                 {"W $I(CNT),$I(CNT),$I(CNT,10)", "1212"},
                 {"S ^ZIT(1)=0 W $I(^ZIT(1),5),$I(^ZIT(1))", "56"},
                 {"K ^ZIT", ""},
                 {"W $NA(^ZIT(1,\"a\"))", "^ZIT(1,\"a\")"},
                 {"W $QS(\"^A(1,\"\"x\"\")\",0),$QS(\"^A(1,\"\"x\"\")\",2),$QL(\"^A(1,2,3)\")", "^Ax3"},
                 {"W !,\"abc\",$X,!,$X,$Y>0", "\nabc3\n01"},
                 {"W !,?5,$X", "\n     5"},
                 {"W *65", "A"},
                 {"K X S X(1)=\"a\",X(2,\"b\")=2 ZW X", "X(1)=\"a\"\nX(2,\"b\")=2\n"},
                 {"K  S Z=1,A=\"q\" ZW", "A=\"q\"\nZ=1\n"},
                 {"W $ZU(90,0),$ZU(90,2,0,1),$ZU(90,2,0,2)", "2%SYSUSER"},
                 {"S ^ZG1=1,^ZG2(1)=2 W $O(^$G(\"^ZG1\")),\" \",$D(^$G(\"^ZG2\")),\" \",$O(^$G(\"^ZG2\"))", "^ZG2 10 "},
                 {"K ^ZG1,^ZG2 W $D(^$G(\"^ZG1\"))", "0"},
                 {"W $ST,$ST(-1),$ES", "000"},
                 {"W $T", "0"},
                 {"W $ZV[\"Zelvar\"", "1"},
             });
}

TEST(Interpreter, StatePersistsBetweenEntries) {
  TestMachine tm;
  // Each SetReference first runs $i(line), so "first" lands in line(1), "second" in line(2), and
  // line ends at 2.
  EXPECT_TRUE(tm.J->SetReference("line($i(line))", "first").Ok);
  EXPECT_TRUE(tm.J->SetReference("line($i(line))", "second").Ok);
  RunResult r = tm.J->Evaluate("line(1)_\",\"_line(2)_\",\"_line");
  EXPECT_EQ(r.Value, "first,second,2");
  EXPECT_TRUE(tm.J->KillReference("line(1)").Ok);
  // After line(1) is killed, $D(line(1)) is 0 and $D(line) is 11, because line still has a value
  // and the child line(2).
  EXPECT_EQ(tm.J->Evaluate("$D(line(1))_$D(line)").Value, "011");
  r = tm.J->Evaluate("1+");
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.ErrorCode, "SYNTAX");
  // An extrinsic is not something SetReference can assign to, so the call must fail.
  r = tm.J->SetReference("$$f()", "1");
  EXPECT_FALSE(r.Ok);
  // Indirection text that does not parse fails each time it is met, not only the first.
  tm.Run("S Q=\"a b\"");
  // The same text is evaluated three times, and each time it must give SYNTAX, not only the first.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tm.Run("S Y=$D(@Q)").ErrorCode, "SYNTAX");
}

struct ErrCase {
  const char* Code;
  const char* Error;  // the start of $ZERROR
};

TEST(Interpreter, ErrorsAreMErrorsWithTheirDetail) {
  TestMachine tm;
  const ErrCase cases[] = {
      {"W X", "<UNDEFINED> *X"},
      {"W Y(1,\"a\")", "<UNDEFINED> *Y(1,\"a\")"},
      {"W ^ZNOPE(1)", "<UNDEFINED> ^ZNOPE(1)"},
      {"W 1/0", "<DIVIDE>"},
      {"W 5#0", "<DIVIDE>"},
      {"S X=$J(1,40000)", "<MAXSTRING>"},
      {"S X=\"\" F I=1:1:40000 S X=X_\"ab\"", "<MAXSTRING>"},
      {"D ^NOSUCHROU", "<NOROUTINE> *NOSUCHROU"},
      {"S X=$$F^NOSUCHROU()", "<NOROUTINE>"},
      {"G NOLABEL", "<NOLINE>"},
      {"W $S(0:1)", "<SELECT>"},
      {"S A(\"\")=1", "<SUBSCRIPT>"},
      {"S ^ZE(1,\"\")=1", "<SUBSCRIPT> ^ZE(1,\"\")"},
      {"S X=$O(^ZE(\"\",1))", "<SUBSCRIPT> ^ZE(\"\",1)"},
      {"S X=$O(^ZE(\"\",1),-1)", "<SUBSCRIPT> ^ZE(\"\",1)"},
      {"K ^ZNAKED W ^ZNAKED S X=^(1)", "<UNDEFINED>"},
      {"W $ZFOO(1)", "<FUNCTION>"},
      {"ZFOO", "<COMMAND>"},
      {"TC", "<COMMAND>"},
      {"W $LI($LB(1),5)", "<NULL VALUE>"},
      {"S $EC=\",U1,\"", "<ECODETRAP>"},
      {"X \"S X=\"", "<SYNTAX>"},
      {"S X=(1", "<SYNTAX>"},
      {"W $O(A(1),2)", "<FUNCTION>"},
      {"U \"/dev/nosuch\"", "<NOTOPEN>"},
      {"W ##class(No.Such).M()", "<CLASS DOES NOT EXIST>"},
      {"ZN \"NOSUCH\"", "<NAMESPACE>"},
      {"S X=1 W X.Name", "<INVALID OREF>"},
      {"J ^X", "<FUNCTION>"},
      {"W ^|\"NOSUCH\"|A", "<NAMESPACE>"},
      {"Q 1", "<COMMAND>"},
      {"S X=$LI(\"\\x05abc\",1)", "<LIST>"},
      {"S X=\"@X\" S Y=@X", "<FRAMESTACK>"},
      {"S X=\"@X\" W @X", "<SYNTAX>"},
      {"S Q=\"a b\" F I=1:1:2 S Y=$D(@Q)", "<SYNTAX>"},
      {"S X=\"@X\" S @X=1", "<FRAMESTACK>"},
      {"S X=\"@X@(1)\" W $D(@X)", "<FRAMESTACK>"},
  };
  for (const auto& c : cases) {
    RunResult r = tm.Run(c.Code);
    EXPECT_FALSE(r.Ok) << c.Code;
    // Only the start of the error is compared, so the trailing place or detail text may vary.
    EXPECT_EQ(r.Error.substr(0, std::string(c.Error).size()), c.Error) << c.Code << " gave " << r.Error;
    tm.Output();
    // Clearing $EC keeps an error recorded by one case from carrying into the next.
    tm.Run("S $EC=\"\"");
  }
}

TEST(Interpreter, NakedIndicatorFollowsLastGlobal) {
  TestMachine tm;
  // A SET that fails on its empty subscript still moves the naked indicator; $ORDER moves it
  // to the level walked, with the subscript it found (or the one it started from at the end).
  EXPECT_FALSE(tm.Run("K ^ZN S ^ZN(7,1)=71,^ZN(5)=5,^ZN(7,\"\")=1").Ok);
  tm.Run("S $EC=\"\"");
  // Traces: $O(^ZN("")) finds 5 and leaves the naked reference at ^ZN(5), so it prints "55".
  // $O(^ZN(7,1)) runs off the end and returns "", the naked reference stays at ^ZN(7,1), and so
  // "[]1".
  RunAll(tm, {
                 {"W $D(^(1))", "1"},
                 {"S X=$O(^ZN(\"\")) W X,^(X)", "55"},
                 {"S X=$O(^ZN(7,1)) W \"[\",X,\"]\",$D(^(1))", "[]1"},
                 {"K ^ZN", ""},
                 {"K ^ZN S ^ZN(1,2)=\"a\",^(3)=\"b\" W ^ZN(1,3)", "b"},
                 {"W ^ZN(1,2),^(3)", "ab"},
                 {"W $D(^ZN(1,2)),$G(^(9),\"d\")", "1d"},
                 {"S X=$O(^ZN(1,\"\")) W X,^(X)", "2a"},
                 {"W $R", "^ZN(1,2)"},
                 {"K ^ZN", ""},
             });
  // With ^ZN killed, the naked ^(1) after $D(^ZN) must not succeed.
  RunResult r = tm.Run("K ^ZN W $D(^ZN),^(1)");
  EXPECT_FALSE(r.Ok);
}

// Routines are read from ^ROUTINE; a change of the text is seen by the next call.
TEST(Interpreter, RoutinesAreReloadedWhenChanged) {
  TestMachine tm;
  RoutineCache::WriteLines(tm.J->Space(), "ROUTINE", "ZR", {"ZR W 1 Q", "L2 W 2 Q", "F(X) Q X*3"});
  // ZR writes 1, L2 writes 2 and $$F^ZR(2) is 6, giving "126". $T(L2^ZR) and $T(+2^ZR) both return
  // the second line.
  RunAll(tm, {{"D ^ZR,L2^ZR W $$F^ZR(2)", "126"}, {"D L2+0^ZR W $T(L2^ZR),$T(+2^ZR)", "2L2 W 2 QL2 W 2 Q"}});
  RoutineCache::WriteLines(tm.J->Space(), "ROUTINE", "ZR", {"ZR W 9 Q", "L2 W 8 Q"});
  // Once the routine is rewritten, the new bodies run. $T(+0^ZR) gives the routine name, and the
  // L3 label, which does not exist, gives an empty line.
  RunAll(tm, {{"D ^ZR,L2^ZR", "98"}, {"W $T(+0^ZR),$T(L3^ZR),\"|\"", "ZR|"}});
  RunResult r = tm.Run("W $$F^ZR(2)");
  // F is gone from the new text, so the call that worked before now fails with NOLINE.
  EXPECT_EQ(r.ErrorCode, "NOLINE");
  // % routines come from %SYS whatever the namespace.
  RoutineCache::WriteLines(*tm.Db->GetNamespace("%SYS"), "ROUTINE", "%ZLIB", {"%ZLIB Q", "T(X) Q X+1"});
  // $$T^%ZLIB(1) is 2. %ZLIB and ZR both exist but ZQ does not, so the line gives "2110".
  RunAll(tm, {{"W $$T^%ZLIB(1),$D(^$R(\"%ZLIB\")),$D(^$R(\"ZR\")),$D(^$R(\"ZQ\"))", "2110"}});
  // $O over ^$R lists the %SYS routine alongside the namespace's own routine.
  RunAll(tm, {{"S N=\"\" F  S N=$O(^$R(N)) Q:N=\"\"  W N,\" \"", "%ZLIB ZR "}});
}

TEST(Interpreter, ACallSiteFollowsItsRoutineAndTheNamespace) {
  // The same command text runs from one parse, so its calls are the same call sites each time.
  TestMachine tm;
  tm.Db->CreateNamespace("OTHER");
  RoutineCache::WriteLines(tm.J->Space(), "ROUTINE", "ZC", {"ZC Q", "F(X) Q X+1", "G(X) Q -X"});
  RoutineCache::WriteLines(*tm.Db->GetNamespace("OTHER"), "ROUTINE", "ZC", {"ZC Q", "F(X) Q X+100"});
  const char* call = "F I=1:1:3 W $$F^ZC(I),\" \"";
  RunAll(tm, {{call, "2 3 4 "}});
  RoutineCache::WriteLines(tm.J->Space(), "ROUTINE", "ZC", {"ZC Q", "G(X) Q -X", "F(X) Q X*10"});
  RunAll(tm, {{call, "10 20 30 "}});
  // In OTHER the same call text reaches that namespace's ZC, which gives X+100. Back in USER, it
  // runs the USER version again.
  RunAll(tm, {{"ZN \"OTHER\"", ""}, {call, "101 102 103 "}, {"ZN \"USER\"", ""}, {call, "10 20 30 "}});
  // A routine that rewrites itself between two calls of one loop: the second call runs the new text.
  RoutineCache::WriteLines(tm.J->Space(), "ROUTINE", "ZS",
                           {"ZS Q", "F(X) S ^ROUTINE(\"ZS\",2)=\"F(X) Q X+7\" Q X"});
  RunAll(tm, {{"F I=1:1:2 W $$F^ZS(I),\" \"", "1 9 "}});
  RoutineCache::WriteLines(tm.J->Space(), "ROUTINE", "ZC", {"ZC Q"});
  // ZC without F makes the cached call site fail with NOLINE rather than run the old body.
  EXPECT_EQ(tm.Run(call).ErrorCode, "NOLINE");
}

TEST(Interpreter, ParametersAndScoping) {
  TestMachine tm;
  RoutineCache::WriteLines(tm.J->Space(), "ROUTINE", "ZP",
                           {"ZP Q",
                            "ADD(A,B) Q A+B",
                            "SWAP(A,B) N T S T=A,A=B,B=T Q",
                            "OPT(A,B) Q $G(A,\"-\")_$G(B,\"-\")",
                            "REC(N) Q:N=0 0 Q N+$$REC(N-1)",
                            "TST() I 0",
                            " Q $T",
                            "NEWALL N  S X=5 Q",
                            "KEEP N (Y) S Y=Y+1,Z=1 Q",
                            "DOT S R=\"\" F I=1:1:3 D",
                            " . S R=R_I",
                            " . I I=2 Q",
                            " . S R=R_\"x\"",
                            " Q",
                            "STK() Q $ST_\"/\"_$ST(-1)_\"/\"_$Q_\"/\"_$ST(1)",
                            "G1 G G2",
                            "G2 W \"g2\" Q"});
  // Traces: OPT gives "1-", "-2" and "--". REC(100) sums 1 to 100, which is 5050. TST sets $T to 0
  // inside the extrinsic, yet the caller's $T of 1 is back afterwards, hence "01". KEEP keeps only
  // Y, so Y becomes 2 and Z is restored to 0. In DOT the QUIT at I=2 ends only that pass of the
  // dotted block, which gives "1x23x".
  RunAll(tm, {
                 {"W $$ADD^ZP(2,3)", "5"},
                 {"S P=1,Q=2 D SWAP^ZP(.P,.Q) W P,Q", "21"},
                 {"W $$OPT^ZP(1),$$OPT^ZP(,2),$$OPT^ZP()", "1--2--"},
                 {"W $$REC^ZP(100)", "5050"},
                 {"I 1 W $$TST^ZP(),$T", "01"},
                 {"S X=1 D NEWALL^ZP W X", "1"},
                 {"S Y=1,Z=0 D KEEP^ZP W Y,Z", "20"},
                 {"D DOT^ZP W R", "1x23x"},
                 {"W $$STK^ZP()", "1/1/1/$$"},
                 {"D G1^ZP", "g2"},
             });
  // Three actual arguments for two formals gives PARAMETER.
  RunResult r = tm.Run("D ADD^ZP(1,2,3)");
  EXPECT_EQ(r.ErrorCode, "PARAMETER");
  // ZP has no formal list, so passing an argument must fail.
  r = tm.Run("D ZP(1)");
  EXPECT_FALSE(r.Ok);
}

// Runaway recursion ends in <FRAMESTACK>, whatever stack the job runs on.
TEST(Interpreter, RunawayRecursionIsBounded) {
  TestMachine tm;
  // The three runaway shapes are a recursive DO, a recursive extrinsic, and an XECUTE that runs
  // itself.
  RoutineCache::WriteLines(tm.J->Space(), "ROUTINE", "ZDEEP",
                           {"ZDEEP D ZDEEP Q", "F(N) Q $$F(N+1)+1", "X S X=\"X X\" X X Q"});
  for (const char* code : {"D ^ZDEEP", "W $$F^ZDEEP(1)", "D X^ZDEEP"}) {
    RunResult r = tm.Run(code);
    EXPECT_EQ(r.ErrorCode, "FRAMESTACK") << code << " " << r.Error;
  }
  // The same on a thread with a small native stack: the guard trips before the stack ends.
  struct Arg {
    TestMachine* Tm;
    RunResult Result;
  } arg{&tm, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 512 KiB is small enough that native recursion would overflow before a frame limit set for the
  // default stack, unless the guard checks the real stack.
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t th;
  ASSERT_EQ(pthread_create(&th, &attr,
                           [](void* p) -> void* {
                             auto* a = static_cast<Arg*>(p);
                             a->Result = a->Tm->J->Execute("W $$F^ZDEEP(1)");
                             return nullptr;
                           },
                           &arg),
            0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  // The result is written by the thread before pthread_join returns, so reading it here is ordered
  // after the write.
  EXPECT_EQ(arg.Result.ErrorCode, "FRAMESTACK");
  // And the job is usable afterwards.
  EXPECT_TRUE(tm.Run("W 1").Ok);
  EXPECT_EQ(tm.Output(), "1");
}

TEST(Interpreter, InterruptAndTerminateStopLoopsAndWaits) {
  TestMachine tm;
  // A plain loop, a HALT wait, an empty loop and a loop inside a dotted DO must each end with
  // INTERRUPT well before 10 seconds.
  for (const char* code : {"F  S X=1", "H 60", "F  ", "D  F  S Y=1"}) {
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      tm.J->Interrupt();
    });
    auto t0 = std::chrono::steady_clock::now();
    RunResult r = tm.Run(code);
    stopper.join();
    EXPECT_EQ(r.ErrorCode, "INTERRUPT") << code;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  }
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tm.J->Terminate();
  });
  // The trap clears $EC and would loop again, yet Terminate must still end the job as halted.
  RunResult r = tm.Run("S $ET=\"S $EC=\"\"\"\"\" F  S X=1");
  stopper.join();
  EXPECT_TRUE(r.Halted) << r.Error;
  // The $ET from the previous run is cleared so that it does not trap the next case.
  tm.Run("S $ET=\"\"");
  // An interrupt may be trapped like any error.
  std::thread again([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tm.J->Interrupt();
  });
  // The trap writes the part of $ZE up to ">" and then ">" again, clears $EC and quits, so the run
  // succeeds with "<INTERRUPT>" as its output.
  r = tm.Run("N $ET S $ET=\"W $P($ZE,\"\">\"\")_\"\">\"\" S $EC=\"\"\"\" Q\" F  S X=1");
  again.join();
  EXPECT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(tm.Output(), "<INTERRUPT>");
}

TEST(Interpreter, LocksAcrossJobs) {
  TestMachine tm;
  BufferDevice dev2;
  Job other(*tm.M, dev2, "USER");
  // A LOCK without a time-out leaves $T as it was, which is 0 here.
  RunAll(tm, {{"L +^ZLK(1) W $T", "0"}});
  // The other job fails on ^ZLK(1), which tm holds, gets ^ZLK(2), and fails on ^ZLK because that
  // covers tm's ^ZLK(1). The result is "010".
  EXPECT_TRUE(other.Execute("L +^ZLK(1):0 S T1=$T L +^ZLK(2):0 S T2=$T L +^ZLK:0 S T3=$T").Ok);
  EXPECT_EQ(other.Evaluate("T1_T2_T3").Value, "010");
  RunAll(tm, {{"L -^ZLK(1)", ""}});
  EXPECT_TRUE(other.Execute("L +^ZLK(1):0 S T1=$T").Ok);
  EXPECT_EQ(other.Evaluate("T1").Value, "1");
  // tm cannot take ^ZLK while the other job holds its children, but it does get the local name
  // A(1).
  RunAll(tm, {{"L +^ZLK:0 W $T", "0"}, {"L +A(1):0 W $T", "1"}});
  EXPECT_TRUE(other.Execute("L +A(1):0 S T1=$T L").Ok);  // locals are one name space too
  EXPECT_EQ(other.Evaluate("T1").Value, "0");
  // The other job's argumentless L released everything it held, so tm now gets ^ZLK and then frees
  // it.
  RunAll(tm, {{"L +^ZLK:0 W $T L", "1"}});
  // A LOCK without time-out waits for the other job, and an interrupt ends the wait.
  EXPECT_TRUE(other.Execute("L +^ZLK(5)").Ok);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    tm.J->Interrupt();
  });
  RunResult r = tm.Run("L +^ZLK(5)");
  stopper.join();
  EXPECT_EQ(r.ErrorCode, "INTERRUPT");
  // This time the other job releases ^ZLK(5) after 150 ms, and the waiting LOCK then goes on to
  // write "got".
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    other.Execute("L -^ZLK(5)");
  });
  r = tm.Run("L +^ZLK(5) W \"got\"");
  releaser.join();
  EXPECT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(tm.Output(), "got");
}

TEST(Interpreter, ReadsFromThePrincipalDevice) {
  TestMachine tm;
  // Traces over this input: X#3 takes "abc" and the next READ gets the rest of that line, "def". R
  // *C gives 120, the code of "x". The timed READ writes its prompt and gets "yz". R X:0 finds
  // nothing and sets $T to 0.
  tm.Dev.AddInput("hello\nabcdef\nxyz\n");
  RunAll(tm, {
                 {"R X W \"[\",X,\"]\"", "[hello]"},
                 {"R X#3 W X", "abc"},
                 {"R X W X", "def"},
                 {"R *C W C", "120"},
                 {"R \"prompt> \",X:1 W $T,X", "prompt> 1yz"},
                 {"R X:0 W $T,\"[\",X,\"]\"", "0[]"},
             });
  // With the input used up, a READ without time-out gives ENDOFFILE instead of waiting.
  RunResult r = tm.Run("R X");
  EXPECT_EQ(r.ErrorCode, "ENDOFFILE");
}

// A terminal that has nothing to say: READ waits until its time-out or an interrupt.
TEST(Interpreter, ReadWaitsOnAPipe) {
  TestMachine tm;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The device reads the pipe's read end and writes to descriptor 1. Nothing is written to the
  // pipe yet, so a READ has to wait.
  FdDevice dev(fds[0], 1, "|PIPE|");
  tm.J->SetPrincipal(dev);
  auto t0 = std::chrono::steady_clock::now();
  RunResult r = tm.Run("R X:0.2 S T=$T");
  EXPECT_TRUE(r.Ok) << r.Error;
  // The 0.2 s time-out must be waited out, less some slack, before $T is 0.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
  EXPECT_EQ(tm.J->Evaluate("T").Value, "0");
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)::write(fds[1], "line\n", 5);
  });
  r = tm.Run("R X S V=X");
  writer.join();
  EXPECT_EQ(tm.J->Evaluate("V").Value, "line");
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tm.J->Interrupt();
  });
  r = tm.Run("R X");
  stopper.join();
  EXPECT_EQ(r.ErrorCode, "INTERRUPT");
  // The principal device is set back before the pipe closes, so the job does not keep a device
  // whose descriptor is gone.
  tm.J->SetPrincipal(tm.Dev);
  ::close(fds[0]);
  ::close(fds[1]);
}

// A test object. Add and Fill are its methods and Count is its property. Every other name goes to
// MObject, which the tests below expect to give METHOD or PROPERTY DOES NOT EXIST.
class Counter : public MObject {
 public:
  std::string ClassName() const override { return "Test.Counter"; }
  MValue Call(Job& job, std::string_view m, std::vector<CallArg>& a) override {
    if (m == "Add") {
      // With no argument, Add adds 1. Otherwise it adds the first argument as an integer and
      // returns the new total.
      N += a.empty() ? 1 : a[0].Value.ToInt();
      return MValue::Int(N);
    }
    // Fill writes only through an argument passed by reference, setting both the value and
    // HasValue. Without a reference the call falls through to MObject.
    if (m == "Fill" && !a.empty() && a[0].Ref) {
      a[0].Ref->Value = MValue("filled");
      a[0].Ref->HasValue = true;
      return MValue();
    }
    return MObject::Call(job, m, a);
  }
  MValue Get(Job& job, std::string_view p) override {
    if (p == "Count") return MValue::Int(N);
    return MObject::Get(job, p);
  }
  void Set(Job& job, std::string_view p, const MValue& v) override {
    if (p == "Count") N = v.ToInt();
    else MObject::Set(job, p, v);
  }
  std::int64_t N = 0;
};

TEST(Interpreter, BuiltInClassesAndObjects) {
  TestMachine tm;
  // %New creates a Counter and hands it to the job, which returns the value M code holds as the
  // object reference.
  tm.M->Registry().AddClassMethod("Test.Counter", "%New", [](Job& j, std::vector<CallArg>&) {
    return j.NewObject(std::make_shared<Counter>());
  });
  tm.M->Registry().AddClassMethod("%SYSTEM.Util", "Twice", [](Job&, std::vector<CallArg>& a) {
    return MValue::Int(a.at(0).Value.ToInt() * 2);
  });
  // Traces: Add() gives 1, then Add(5) gives 6. D C.Add(4) makes Count 10, after which it is set
  // to 1. $CLASSMETHOD doubles 4 into 8, $METHOD adds 2 into 3, and $PROPERTY reads 3. After
  // %Close, the copy D no longer refers to a live object.
  RunAll(tm, {
                 {"S C=##class(Test.Counter).%New() W C.Add(),C.Add(5)", "16"},
                 {"D C.Add(4) W C.Count S C.Count=1 W C.Count", "101"},
                 {"D C.Fill(.V) W V", "filled"},
                 {"W $SYSTEM.Util.Twice(21),$system.Util.Twice(2)", "424"},
                 {"W $ISOBJECT(C),$ISOBJECT(1)", "10"},
                 {"W $CLASSMETHOD(\"%SYSTEM.Util\",\"Twice\",4),$METHOD(C,\"Add\",2),$PROPERTY(C,\"Count\")", "833"},
                 {"S D=C D C.%Close() W $ISOBJECT(D)", "-1"},
             });
  // D still holds the closed object, so a method call through it fails with INVALID OREF.
  RunResult r = tm.Run("W D.Add()");
  EXPECT_EQ(r.ErrorCode, "INVALID OREF");
  tm.Run("S C=##class(Test.Counter).%New()");
  r = tm.Run("W C.Nope()");
  EXPECT_EQ(r.ErrorCode, "METHOD DOES NOT EXIST");
  r = tm.Run("W C.Nope");
  EXPECT_EQ(r.ErrorCode, "PROPERTY DOES NOT EXIST");
  r = tm.Run("W ##class(Test.Counter).Nope()");
  EXPECT_EQ(r.ErrorCode, "METHOD DOES NOT EXIST");
}

TEST(Interpreter, DebugHookSeesEveryCommand) {
  TestMachine tm;
  RoutineCache::WriteLines(tm.J->Space(), "ROUTINE", "ZDBG", {"ZDBG S A=1 S B=2", " D SUB Q", "SUB S C=3 Q"});
  std::vector<std::string> seen;
  tm.J->SetDebugHook([&](Job& j, const ExecPoint& p) {
    // Each entry is the line's place, the command's index within that line, and the stack level.
    // Entries come only from points that belong to a routine.
    if (p.Rou) seen.push_back(p.Rou->PlaceOf(p.Line) + ":" + std::to_string(p.Cmd) + "@" + std::to_string(p.Level));
    (void)j;
  });
  EXPECT_TRUE(tm.Run("D ^ZDBG").Ok);
  tm.J->SetDebugHook(nullptr);
  // With the hook removed, this second run adds nothing to seen.
  EXPECT_TRUE(tm.Run("D ^ZDBG").Ok);
  std::vector<std::string> want = {"ZDBG^ZDBG:0@1", "ZDBG^ZDBG:1@1", "ZDBG+1^ZDBG:0@1",
                                   "SUB^ZDBG:0@2",  "SUB^ZDBG:1@2",  "ZDBG+1^ZDBG:1@1"};
  EXPECT_EQ(seen, want);
  // The hook may read the job's frames.
  std::string place;
  tm.J->SetDebugHook([&](Job& j, const ExecPoint& p) {
    // Only the first stop at level 2 is kept. Frame 1 is then the caller's line, the one with the
    // DO.
    if (p.Level == 2 && place.empty()) place = j.FramePlace(1) + "|" + j.FrameCode(1);
  });
  tm.Run("D ^ZDBG");
  tm.J->SetDebugHook(nullptr);
  EXPECT_EQ(place, "ZDBG+1^ZDBG| D SUB Q");
  // Watches evaluate in the stopped job without touching its error state.
  std::vector<std::string> watch;
  tm.Run("S $EC=\"\"");
  tm.J->SetDebugHook([&](Job& j, const ExecPoint& p) {
    if (p.Level != 2) return;
    // EvaluateInside sees the stopped job's local C and $ST of 2. The failing watch returns its
    // error text with the place, yet $EC stays empty.
    RunResult a = j.EvaluateInside("C_\"/\"_$ST");
    RunResult b = j.EvaluateInside("nosuchvar");
    watch.push_back(a.Value + "|" + b.Error + "|" + j.EvaluateInside("$EC").Value);
  });
  tm.Run("S C=\"c\" D ^ZDBG");
  tm.J->SetDebugHook(nullptr);
  // Level 2 stops twice, once for each command on the SUB line, so there are two watches.
  ASSERT_EQ(watch.size(), 2u);
  EXPECT_EQ(watch[0], "c/2|<UNDEFINED>SUB^ZDBG *nosuchvar|");
  EXPECT_EQ(tm.J->Evaluate("$EC").Value, "");
}

// A short XECUTE of plain commands may run without a level of its own; a debugger that
// attaches while it runs (here: at its first WRITE) must still find it at its own level, at
// the command it stops before, and every command must run once.
TEST(Interpreter, DebuggerAttachingInsideAnXecuteSeesItsLevel) {
  TestMachine tm;
  struct AttachOnWrite : BufferDevice {
    Job* J = nullptr;
    void Write(std::string_view bytes) override {
      BufferDevice::Write(bytes);
      // Attention is switched on from inside the first WRITE of the XECUTE, after that command has
      // started.
      if (bytes == "attach") J->SetDebugAttention(true);
    }
  } dev;
  dev.J = tm.J.get();
  tm.J->SetPrincipal(dev);
  std::vector<std::string> seen;
  tm.J->SetDebugHook([&](Job& j, const ExecPoint& p) {
    seen.push_back(std::to_string(p.Level) + ":" + std::to_string(p.Cmd) + (p.Level ? " " + j.FrameCode(p.Level) : ""));
  });
  tm.J->SetDebugAttention(false);
  RunResult r = tm.Run("S (A,B)=0 X \"W \"\"attach\"\" S A=A+1 S B=B+1\" S C=1");
  tm.J->SetDebugHook(nullptr);
  tm.J->SetPrincipal(tm.Dev);
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(tm.J->Evaluate("A_B_C").Value, "111");
  // After attention, the hook stops before the two SETs at the XECUTE's own level 1, whose code is
  // the XECUTE text, and then before S C=1 at level 0. A_B_C of 111 shows that each command ran
  // once.
  std::vector<std::string> want = {"1:1 W \"attach\" S A=A+1 S B=B+1", "1:2 W \"attach\" S A=A+1 S B=B+1", "0:2"};
  EXPECT_EQ(seen, want);
}

TEST(Interpreter, QueryBothWays) {
  TestMachine tm;
  // $Q with -1 walks backwards through every node that holds data, for locals and for a merged
  // global alike. From an empty subscript it starts at the last node, and at the first it returns
  // "".
  RunAll(tm, {
                 {"K A S A(1)=1,A(1,2)=2,A(3)=3,A(3,1,1)=4", ""},
                 {"S Q=\"A(4)\" F  S Q=$Q(@Q,-1) Q:Q=\"\"  W Q,\" \"", "A(3,1,1) A(3) A(1,2) A(1) "},
                 {"W $Q(A(3,1),-1),\" \",$Q(A(1,2),-1),\"|\",$Q(A(1),-1),\"|\"", "A(3) A(1)||"},
                 {"K ^ZQB M ^ZQB=A S Q=\"^ZQB(4)\" F  S Q=$Q(@Q,-1) Q:Q=\"\"  W Q,\" \"",
                  "^ZQB(3,1,1) ^ZQB(3) ^ZQB(1,2) ^ZQB(1) "},
                 {"W $Q(^ZQB(\"\"),-1),\" \",$Q(^ZQB(\"\"))", "^ZQB(3,1,1) ^ZQB(1)"},
                 {"K ^ZQB", ""},
             });
}

TEST(Interpreter, NativeRoutinesAndJobHook) {
  TestMachine tm;
  std::vector<std::string> chunks;
  // The flag tells whether the caller wants a value. DO passes false and gets nothing, while $$
  // passes true and gets "r". Every call records its first argument.
  tm.M->Registry().AddNativeLabel("%srv", "wo", [&](Job&, std::vector<CallArg>& a, bool want) {
    chunks.push_back(a.empty() ? "" : a[0].Value.Str());
    return want ? MValue("r") : MValue();
  });
  RunAll(tm, {{"F I=1:1:3 D wo^%srv(I*2)", ""}, {"W $$wo^%srv(\"x\")", "r"}, {"W $D(^$R(\"%srv\"))", "1"}});
  EXPECT_EQ(chunks, (std::vector<std::string>{"2", "4", "6", "x"}));
  RunResult r = tm.Run("D nope^%srv");
  // A label not registered under %srv gives NOLINE.
  EXPECT_EQ(r.ErrorCode, "NOLINE");
  // A built-in that fails with something other than an M error does not escape the job.
  tm.M->Registry().AddNativeLabel("%srv", "bad", [](Job&, std::vector<CallArg>&, bool) -> MValue {
    throw std::runtime_error("disk on fire");
  });
  r = tm.Run("D bad^%srv");
  // The C++ exception is turned into INTERNAL ERROR with its message kept, and the job can still
  // run code afterwards.
  EXPECT_EQ(r.ErrorCode, "INTERNAL ERROR");
  EXPECT_NE(r.Error.find("disk on fire"), std::string::npos);
  EXPECT_TRUE(tm.Run("W 1").Ok);
  tm.Output();
  JobRequest seen;
  tm.M->SetJobStarter([&](Job&, const JobRequest& req) -> std::int64_t {
    seen = req;
    return 77;
  });
  // The starter returns 77, so the JOB sets $T to 1 and $ZCHILD to 77. The request carries the
  // routine, the label, both arguments and the time-out of 3.
  RunAll(tm, {{"J LBL^ROU(1,\"a\"):(:5):3 W $T,$ZCHILD", "177"}});
  EXPECT_EQ(seen.Routine, "ROU");
  EXPECT_EQ(seen.Label, "LBL");
  ASSERT_EQ(seen.Args.size(), 2u);
  EXPECT_EQ(seen.Args[1].Str(), "a");
  EXPECT_EQ(seen.Timeout.value_or(0), 3);
}

TEST(Interpreter, ManyJobsRunTheSameRoutineAtOnce) {
  TestMachine tm;
  // Each job stores its nodes under its own $J, so the jobs write to different parts of ^ZMT.
  RoutineCache::WriteLines(tm.J->Space(), "ROUTINE", "ZMT",
                           {"ZMT(N) N I,S S S=0 F I=1:1:N S S=S+$$SQ(I),^ZMT($J,I)=I", " Q S", "SQ(X) Q X*X"});
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      BufferDevice dev;
      Job job(*tm.M, dev, "USER");
      for (int k = 0; k < 20; ++k) {
        // The sum of the squares of 1 to 100 is 338350. Every one of 4×20 runs must give it, which
        // makes the expected total 80.
        RunResult r = job.Evaluate("$$ZMT^ZMT(100)");
        if (r.Ok && r.Value == "338350") ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 80);
  tm.Run("K ^ZMT");
}

}  // namespace
