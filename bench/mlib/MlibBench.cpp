// Measures the library's hot paths side by side with plain C++ doing the least the same job
// needs, and prints nanoseconds per operation, the ratio, and heap allocations per operation.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "server/engine/mlib/MFunctions.h"
#include "server/engine/mlib/MNumber.h"
#include "testing/CountingNew.h"

namespace {

using namespace zelvar::mlib;
using orvane::testing::HeapAllocations;

// The empty asm takes the value as an input in a register or in memory and clobbers memory, so the
// compiler must compute each value the loops pass in and cannot drop the loop, yet no instruction
// is emitted.
template <class T>
inline void Keep(T const& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}

// The baseline for the number functions is a call that cannot be inlined either, as the
// library's functions live in another translation unit.
[[gnu::noinline]] std::int64_t PlainAdd(std::int64_t a, std::int64_t b) { return a + b; }

// Ns is the mean time of one iteration of the timed call; AllocsPerOp is the rise in the heap
// allocation counter over that call, divided by its iterations.
struct Result {
  double Ns;
  double AllocsPerOp;
};

// The warm-up runs a hundredth of the iterations (200,000 of the default 20,000,000) before the
// counter and the clock are read, so its allocations and time are left out of the result.
Result Time(long iterations, const std::function<void(long)>& body) {
  body(iterations / 100);  // warm up
  long before = HeapAllocations();
  auto t0 = std::chrono::steady_clock::now();
  body(iterations);
  auto t1 = std::chrono::steady_clock::now();
  long allocs = HeapAllocations() - before;
  return {std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(iterations),
          static_cast<double>(allocs) / static_cast<double>(iterations)};
}

// The ratio divides our time by the baseline's, so a ratio above 1 means the library is slower;
// only our allocations are printed.
void Report(const char* what, const Result& ours, const char* baselineName, const Result& base) {
  std::printf("%-36s %8.2f ns  %5.2f alloc/op | %-30s %8.2f ns | ratio %6.2f\n", what, ours.Ns, ours.AllocsPerOp,
              baselineName, base.Ns, ours.Ns / base.Ns);
}

}  // namespace

int main(int argc, char** argv) {
  // The costlier cases below run n/4 or n/8 iterations, and Time divides by the count each one
  // ran, so every line still reports the cost of one operation.
  long n = argc > 1 ? std::atol(argv[1]) : 20'000'000;

  // i+1 on numbers already held as MNum.
  {
    MNum one = NumFromInt(1);
    // The body sets i to 0 again on each call, so the warm-up and the timed run begin from the
    // same value.
    Result ours = Time(n, [&](long k) {
      MNum i = NumFromInt(0);
      for (long j = 0; j < k; ++j) {
        i = Add(i, one);
        Keep(i);
      }
    });
    Result base = Time(n, [&](long k) {
      std::int64_t i = 0;
      for (long j = 0; j < k; ++j) {
        i = PlainAdd(i, 1);
        Keep(i);
      }
    });
    Report("Add(small int, 1)", ours, "int64 + in a called function", base);
  }
  // Canonic of a canonic integer text.
  {
    std::vector<std::string> texts;
    // The texts run from -4,000,000 to 4,101,137, and masking j with 1023 cycles through all 1024
    // of them.
    for (int i = 0; i < 1024; ++i) texts.push_back(std::to_string(i * 7919 - 4000000));
    Result ours = Time(n, [&](long k) {
      for (long j = 0; j < k; ++j) {
        std::string c = Canonic(texts[static_cast<std::size_t>(j) & 1023]);
        Keep(c);
      }
    });
    Result base = Time(n, [&](long k) {
      for (long j = 0; j < k; ++j) {
        // The baseline builds the same string, so both sides pay for constructing the resulting
        // std::string.
        std::string c(texts[static_cast<std::size_t>(j) & 1023]);
        Keep(c);
      }
    });
    Report("Canonic(canonic int text)", ours, "std::string copy", base);
  }
  // The interpreter's i+1 on string values: read, add, write back.
  {
    Result ours = Time(n / 4, [&](long k) {
      std::string i = "0";
      MNum one = NumFromInt(1);
      for (long j = 0; j < k; ++j) {
        // Each step converts text to a number, adds 1 and converts the sum back to text, as when
        // i+1 is evaluated on a stored string value.
        i = NumToString(Add(NumInterpret(i), one));
        Keep(i);
      }
    });
    Result base = Time(n / 4, [&](long k) {
      std::string i = "0";
      for (long j = 0; j < k; ++j) {
        // This does the same work in plain C++: parse base 10, add 1, format.
        i = std::to_string(std::strtoll(i.c_str(), nullptr, 10) + 1);
        Keep(i);
      }
    });
    Report("text i+1 (interpret, add, canonic)", ours, "strtoll, +1, to_string", base);
  }
  // Exact decimals against binary floating point.
  {
    MNum a = NumInterpret("0.1"), b = NumInterpret("0.2");
    Result ours = Time(n, [&](long k) {
      for (long j = 0; j < k; ++j) {
        MNum r = Add(a, b);
        Keep(r);
        Keep(a);
      }
    });
    double x = 0.1, y = 0.2;
    Result base = Time(n, [&](long k) {
      for (long j = 0; j < k; ++j) {
        double r = x + y;
        Keep(r);
        Keep(x);
      }
    });
    Report("Add(.1, .2) exact decimal", ours, "double +", base);
  }
  {
    MNum a = NumInterpret("2"), b = NumInterpret("3");
    Result ours = Time(n / 4, [&](long k) {
      for (long j = 0; j < k; ++j) {
        MNum r = Div(a, b);
        Keep(r);
        Keep(a);
      }
    });
    double x = 2, y = 3;
    Result base = Time(n / 4, [&](long k) {
      for (long j = 0; j < k; ++j) {
        double r = x / y;
        Keep(r);
        Keep(x);
      }
    });
    Report("Div(2, 3) to 19 digits", ours, "double /", base);
  }
  // $PIECE against a hand-written split.
  {
    std::string s = "alpha^beta^gamma^delta^epsilon";
    Result ours = Time(n / 4, [&](long k) {
      for (long j = 0; j < k; ++j) {
        // Piece 4 of s is "delta". In the baseline, the loop moves a past three carets to index
        // 17; the next caret is at 22, so substr(17, 5) gives the same text.
        std::string p = Piece(s, "^", 4, 4);
        Keep(p);
      }
    });
    Result base = Time(n / 4, [&](long k) {
      for (long j = 0; j < k; ++j) {
        std::size_t a = 0;
        for (int i = 1; i < 4; ++i) a = s.find('^', a) + 1;
        std::string p = s.substr(a, s.find('^', a) - a);
        Keep(p);
      }
    });
    Report("Piece(s,\"^\",4)", ours, "find + substr", base);
  }
  // Pattern match of a compiled pattern against a hand-written check.
  {
    // The pattern, three digits, a hyphen and four digits, is compiled once outside the timing, so
    // only Match is measured; the hand check requires size 8, a '-' at index 3 and digits at every
    // other position.
    Pattern p = Pattern::Compile("3N1\"-\"4N");
    std::string s = "555-1234";
    Result ours = Time(n / 8, [&](long k) {
      for (long j = 0; j < k; ++j) {
        bool m = p.Match(s);
        Keep(m);
      }
    });
    auto hand = [](const std::string& t) {
      if (t.size() != 8 || t[3] != '-') return false;
      for (int i : {0, 1, 2, 4, 5, 6, 7})
        if (t[static_cast<std::size_t>(i)] < '0' || t[static_cast<std::size_t>(i)] > '9') return false;
      return true;
    };
    Result base = Time(n / 8, [&](long k) {
      for (long j = 0; j < k; ++j) {
        bool m = hand(s);
        Keep(m);
      }
    });
    Report("?3N1\"-\"4N (compiled)", ours, "hand-written check", base);
  }
  // $LIST element access against a plain copy of the same bytes.
  {
    // The third element is "Blue"; the baseline copies the list's last four bytes, as many as
    // "Blue" has.
    std::string l = ListBuild({ListItem{"Red", false}, ListItem{"42", true}, ListItem{"Blue", false}});
    Result ours = Time(n / 4, [&](long k) {
      for (long j = 0; j < k; ++j) {
        auto e = ListElement(l, 3);
        Keep(e);
      }
    });
    Result base = Time(n / 4, [&](long k) {
      for (long j = 0; j < k; ++j) {
        std::string e = l.substr(l.size() - 4);
        Keep(e);
      }
    });
    Report("ListElement(list,3)", ours, "substr of the bytes", base);
  }
  return 0;
}
