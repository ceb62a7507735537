// The unit cutter and the request builders, offline: bytes in, units out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "connection/TReplyBuffer.h"
#include "connection/WireFormat.h"

using namespace orvane::connection;

namespace {

using namespace std::string_literals;

struct TCutOutcome {
  std::vector<std::string> Units;
  bool BadFormat = false;
  int Leftover = 0;
};

// Feeds Input in parts of PartSize bytes (0: all at once), cutting units after each part the
// way the connection does after each receive.
TCutOutcome Cut(const std::string& Input, std::size_t PartSize) {
  TReplyBuffer Buffer;
  TCutOutcome Outcome;
  std::string Reply;
  Buffer.BeginUnit();
  std::size_t Fed = 0;
  const std::size_t Step = PartSize == 0 ? Input.size() : PartSize;
  do {
    const std::size_t Count = std::min(Step, Input.size() - Fed);
    if (Count > 0) {
      const int Copied = Buffer.Append(Input.data() + Fed, static_cast<int>(Count));
      Fed += static_cast<std::size_t>(Copied);
    }
    for (;;) {
      const TCutResult Result = Buffer.TryBuffer(Reply);
      if (Result == cutBadFormat) {
        Outcome.BadFormat = true;
        Outcome.Leftover = Buffer.Length();
        return Outcome;
      }
      if (Result != cutUnit) break;
      Outcome.Units.push_back(Reply);
      Reply.clear();
      Buffer.BeginUnit();
    }
  } while (Fed < Input.size());
  Outcome.Leftover = Buffer.Length();
  return Outcome;
}

struct TFramingCase {
  const char* Name;
  std::string Input;
  std::vector<std::string> Units;
  bool BadFormat;
  int Leftover;
};

TEST(ReplyFraming, CutsUnitsWhateverTheReceiveBoundaries) {
  const std::string Max(32768, 'm');
  const TFramingCase Cases[] = {
      {"chunk then ok", "<GO ON>:5\0hello<OK>\0"s, {"<GO ON>:5\0hello"s, "<OK>\0"s}, false, 0},
      {"empty chunk", "<GO ON>:0\0"s, {"<GO ON>:0\0"s}, false, 0},
      {"lone NUL", "\0<OK>\0"s, {"\0"s, "<OK>\0"s}, false, 0},
      {"payload holding NUL and markers", "<GO ON>:8\0a\0<OK>\0b<OK>\0"s, {"<GO ON>:8\0a\0<OK>\0b"s, "<OK>\0"s}, false, 0},
      {"callback", "<CALLBACK>3:2\0ab"s, {"<CALLBACK>3:2\0ab"s}, false, 0},
      {"count that is no number counts 0", "<GO ON>:abc\0xyz\0"s, {"<GO ON>:abc\0"s, "xyz\0"s}, false, 0},
      {"no colon counts 0", "<GO ON>5\0"s, {"<GO ON>5\0"s}, false, 0},
      {"text after OK ignored by the cutter", "<OK>:extra\0"s, {"<OK>:extra\0"s}, false, 0},
      {"other units are headers alone", "<TERMINAL>\0<UNDEFINED>x+1^R\0"s, {"<TERMINAL>\0"s, "<UNDEFINED>x+1^R\0"s}, false, 0},
      {"incomplete header waits", "<GO O"s, {}, false, 5},
      {"incomplete payload waits", "<GO ON>:5\0hel"s, {}, false, 3},
      {"largest payload", "<GO ON>:32768\0"s + Max, {"<GO ON>:32768\0"s + Max}, false, 0},
      {"payload count beyond the buffer", "<GO ON>:32769\0abc"s, {}, true, 0},
      {"negative payload count", "<CALLBACK>1:-1\0"s, {}, true, 0},
      {"payload count beyond any integer", "<GO ON>:99999999999999999999\0"s, {}, true, 0},
      {"header as long as the buffer", std::string(32768, 'h'), {}, true, 32768},
      {"header one byte short of the buffer waits", std::string(32767, 'h'), {}, false, 32767},
  };
  for (const TFramingCase& Case : Cases) {
    for (std::size_t PartSize : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
      const TCutOutcome Outcome = Cut(Case.Input, PartSize);
      EXPECT_EQ(Outcome.Units, Case.Units) << Case.Name << ", parts of " << PartSize;
      EXPECT_EQ(Outcome.BadFormat, Case.BadFormat) << Case.Name << ", parts of " << PartSize;
      if (!Case.BadFormat) {
        EXPECT_EQ(Outcome.Leftover, Case.Leftover) << Case.Name << ", parts of " << PartSize;
      }
    }
  }
}

TEST(ReplyFraming, KeepsTheHeaderWhileThePayloadArrives) {
  TReplyBuffer Buffer;
  std::string Reply;
  Buffer.Append("<GO ON>:4\0ab", 12);
  EXPECT_EQ(Buffer.TryBuffer(Reply), cutNeedMore);
  EXPECT_EQ(Buffer.WaitState(), wsLength);
  EXPECT_EQ(Buffer.ExpectedLength(), 4);
  EXPECT_EQ(Reply, "<GO ON>:4\0"s);
  Buffer.Append("cdEXTRA", 7);
  EXPECT_EQ(Buffer.TryBuffer(Reply), cutUnit);
  EXPECT_EQ(Reply, "<GO ON>:4\0abcd"s);
  EXPECT_EQ(Buffer.Bytes(), "EXTRA");
}

TEST(ReplyFraming, CompactsToReceiveBehindConsumedUnits) {
  TReplyBuffer Buffer;
  std::string Reply;
  const std::string Unit = "<GO ON>:100\0"s + std::string(100, 'x');
  std::string Stream;
  while (Stream.size() < 40000) Stream += Unit;
  std::size_t Fed = 0;
  int Units = 0;
  Buffer.BeginUnit();
  while (Fed < Stream.size()) {
    char* Room = Buffer.FreeSpace();
    const std::size_t Count = std::min<std::size_t>(Buffer.FreeRoom(), Stream.size() - Fed);
    ASSERT_GT(Count, 0u);
    std::memcpy(Room, Stream.data() + Fed, Count);
    Buffer.Commit(static_cast<int>(Count));
    Fed += Count;
    while (Buffer.TryBuffer(Reply) == cutUnit) {
      ASSERT_EQ(Reply, Unit);
      ++Units;
      Buffer.BeginUnit();
    }
  }
  EXPECT_EQ(static_cast<std::size_t>(Units), Stream.size() / Unit.size());
}

struct TMarkerCase {
  std::string Header;
  std::string Marker;
};

TEST(ReplyFraming, FindsMarkers) {
  const TMarkerCase Cases[] = {
      {"<OK>", "<OK>"},          {"<GO ON>:5", "<GO ON>"},   {"junk<OK>:k", "<OK>"},
      {">a<b>", ""},             {"<abc", ""},               {"", ""},
      {"<a<b>>", "<a<b>"},       {"no marker", ""},
  };
  for (const TMarkerCase& Case : Cases) EXPECT_EQ(UnitMarker(Case.Header), Case.Marker) << Case.Header;
}

struct TCountCase {
  std::string Header;
  int Count;
  bool Bad;
};

TEST(ReplyFraming, ReadsPayloadCounts) {
  const TCountCase Cases[] = {
      {"<GO ON>:5", 5, false},         {"<GO ON>:0", 0, false},       {"<GO ON>:", 0, false},
      {"<GO ON>", 0, false},           {"<GO ON>:x", 0, false},       {"<GO ON>: 5", 0, false},
      {"<CALLBACK>12:34", 34, false},  {"<GO ON>:32768", 32768, false}, {"<GO ON>:32769", 0, true},
      {"<GO ON>:-3", 0, true},         {"a:1<GO ON>:2", 2, false},    {"<GO ON>:1:2", 0, false},
  };
  for (const TCountCase& Case : Cases) {
    const TUnitCount Count = UnitCount(Case.Header);
    EXPECT_EQ(Count.Count, Case.Count) << Case.Header;
    EXPECT_EQ(Count.Bad, Case.Bad) << Case.Header;
  }
}

struct TRequestCase {
  const char* Name;
  std::string Actual;
  std::string Expected;
};

TEST(ReplyFraming, BuildsRequests) {
  const TRequestCase Cases[] = {
      {"read", CommandRequest('r', "$H"), "r\0" "2\0" "$H"s},
      {"execute of nothing", CommandRequest('x', ""), "x\0" "0\0"s},
      {"terminal", CommandRequest('t', "w 1"), "t\0" "3\0" "w 1"s},
      {"write", WriteRequest("X", "hello"), "w\0" "1\0" "X" "5\0" "hello"s},
      {"write of an empty value", WriteRequest("^G(1)", ""), "w\0" "5\0" "^G(1)" "0\0"s},
      {"client address", CountedRequest("si:", "\x0b\x01" "127.0.0.1"), "si:11\0\x0b\x01" "127.0.0.1"s},
      {"logon", LogonRequest("KEY"), "lg:KEY\0"s},
      {"cancel group read", JobRequest("MR:bfl:", "J7\0"s), "MR:bfl:J7\0\0"s},
      {"idle answer", IdleCallbackAnswer("5", "xyz"), "<CALLBACK>5:3\0xyz"s},
      {"idle answer without result", IdleCallbackAnswer("2", ""), "<CALLBACK>2:0\0"s},
      {"bytes stay bytes", CommandRequest('r', "\xff\x00\x80"s), "r\0" "3\0\xff\x00\x80"s},
  };
  for (const TRequestCase& Case : Cases) EXPECT_EQ(Case.Actual, Case.Expected) << Case.Name;
}

struct TIdleCase {
  const char* Name;
  std::string Input;
  std::vector<std::string> Units;  // marker|identifier|payload
  int Leftover;
};

TEST(ReplyFraming, CutsIdleUnits) {
  const TIdleCase Cases[] = {
      {"callback", "<CALLBACK>5:3\0abc"s, {"<CALLBACK>|5|abc"}, 0},
      {"two units", "<CALLBACK>0:1\0a<ONMSGCALLBACK>2:2\0bc"s, {"<CALLBACK>|0|a", "<ONMSGCALLBACK>|2|bc"}, 0},
      {"header without count skipped", "<OK>\0<CALLBACK>1:1\0z"s, {"<CALLBACK>|1|z"}, 0},
      {"count 0 skipped", "<CALLBACK>1:0\0<CALLBACK>2:1\0y"s, {"<CALLBACK>|2|y"}, 0},
      {"incomplete payload waits", "<CALLBACK>1:5\0ab"s, {}, 16},
      {"incomplete header waits", "<CALLBA"s, {}, 7},
      {"count beyond the buffer drops all", "<CALLBACK>1:99999\0abc"s, {}, 0},
      {"unit that cannot fit with its header drops all", "<CALLBACK>1:32768\0abc"s, {}, 0},
      {"identifier that is no number", "<CALLBACK>x:1\0a"s, {"<CALLBACK>|x|a"}, 0},
  };
  for (const TIdleCase& Case : Cases) {
    TReplyBuffer Buffer;
    Buffer.Append(Case.Input.data(), static_cast<int>(Case.Input.size()));
    std::vector<std::string> Units;
    for (;;) {
      TReplyBuffer::TIdleUnit Unit;
      const TCutResult Result = Buffer.TryIdleUnit(Unit);
      if (Result == cutNeedMore) break;
      if (Result == cutUnit) Units.push_back(Unit.Marker + "|" + Unit.Identifier + "|" + Unit.Payload);
    }
    EXPECT_EQ(Units, Case.Units) << Case.Name;
    EXPECT_EQ(Buffer.Length(), Case.Leftover) << Case.Name;
  }
}

}  // namespace
