/*
 * Drives RequestReader through every request form of the wire protocol: each test feeds bytes with
 * Feed, pulls requests with Next until it reports NeedMore, and checks the parsed Request fields.
 * The same table of valid forms is used whole, split at each byte, concatenated, and fed one byte
 * at a time. That way any framing state that leaks between requests or across feeds shows up.
 * Malformed input is checked to be final, and the size limits are checked to apply before payloads
 * arrive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/net/RequestReader.h"

using namespace std::string_literals;
using zelvar::net::Request;
using zelvar::net::RequestKind;
using zelvar::net::RequestReader;

namespace {

// One well-formed request and the fields Next must give it. Id is set only for the idle callback
// answer, which carries it as the number after <CALLBACK>.
struct ValidCase {
  const char* Name;
  std::string Bytes;
  RequestKind Kind;
  std::string Text;
  std::string Value;
  std::string Id;
};

const std::vector<ValidCase>& ValidCases() {
  // The usual layout is a type letter and a zero byte, a decimal length and a zero byte, then
  // exactly that many payload bytes with no terminator. Write puts a second length right after the
  // first payload, as "getmp" then "7\0". The two-letter and MR: forms put their field after a
  // colon, and "st" has no terminator. The order matters because later tests concatenate these
  // bytes.
  static const std::vector<ValidCase> cases = {
      {"read", "r\0" "3\0" "$zv"s, RequestKind::Read, "$zv", "", ""},
      {"execute", "x\0" "7\0" "w 1,!,2"s, RequestKind::Execute, "w 1,!,2", "", ""},
      {"kill", "k\0" "9\0" "%password"s, RequestKind::Kill, "%password", "", ""},
      {"terminal", "t\0" "5\0" "w \"a\""s, RequestKind::Terminal, "w \"a\"", "", ""},
      {"empty text", "x\0" "0\0"s, RequestKind::Execute, "", "", ""},
      {"text with zero bytes", "r\0" "3\0" "a\0b"s, RequestKind::Read, "a\0b"s, "", ""},
      {"write", "w\0" "5\0" "getmp" "7\0" "^A(\"x\")"s, RequestKind::Write, "getmp",
       "^A(\"x\")", ""},
      {"write empty value", "w\0" "1\0" "x" "0\0"s, RequestKind::Write, "x", "", ""},
      {"callback result", "c\0" "2\0" "ok"s, RequestKind::CallbackResult, "ok", "", ""},
      {"session create", "MR:cr:USER:5\0" "\x03\x01u\x02\x01"s, RequestKind::SessionCreate,
       "USER", "\x03\x01u\x02\x01", ""},
      {"logon", "lg:abc123\0"s, RequestKind::Logon, "abc123", "", ""},
      {"client address", "si:11\0" "\x0b\x01" "127.0.0.1"s, RequestKind::ClientAddress,
       "\x0b\x01" "127.0.0.1", "", ""},
      {"group read", "fl:6\0" "\x06\x01^ABC"s, RequestKind::GroupRead, "\x06\x01^ABC", "", ""},
      {"cancel group read", "MR:bfl:12-ab\0\0"s, RequestKind::CancelGroupRead, "12-ab", "", ""},
      {"reopen", "MR:op:12-ab\0\0"s, RequestKind::ReopenSession, "12-ab", "", ""},
      {"store", "st"s, RequestKind::StoreSession, "", "", ""},
      {"idle callback answer", "<CALLBACK>7:2\0" "hi"s, RequestKind::IdleCallbackAnswer, "hi",
       "", "7"},
      {"idle callback empty answer", "<CALLBACK>3:0\0"s, RequestKind::IdleCallbackAnswer, "",
       "", "3"},
      {"leading zeros in length", "r\0" "003\0" "abc"s, RequestKind::Read, "abc", "", ""},
  };
  return cases;
}

void ExpectRequest(const ValidCase& c, const Request& r) {
  EXPECT_EQ(r.Kind, c.Kind) << c.Name;
  EXPECT_EQ(r.Text, c.Text) << c.Name;
  EXPECT_EQ(r.Value, c.Value) << c.Name;
  EXPECT_EQ(r.Id, c.Id) << c.Name;
}

}  // namespace

TEST(RequestReader, TakesEveryRequestFormWhole) {
  for (const auto& c : ValidCases()) {
    RequestReader reader;
    reader.Feed(c.Bytes);
    Request r;
    ASSERT_EQ(reader.Next(r), RequestReader::Status::Ready) << c.Name << ": " << reader.Error();
    ExpectRequest(c, r);
    // Only the stray terminator of the "MR:" forms may remain, and it is skipped.
    EXPECT_EQ(reader.Next(r), RequestReader::Status::NeedMore) << c.Name;
    // Buffered 0 shows that the stray zero byte after the MR: forms was consumed and not left for
    // the next request.
    EXPECT_EQ(reader.Buffered(), 0u) << c.Name;
  }
}

TEST(RequestReader, ReassemblesRequestsSplitAtEveryByte) {
  for (const auto& c : ValidCases()) {
    // cut runs from 1 to size-1, so both feeds are non-empty and every split point inside the
    // request is tried.
    for (std::size_t cut = 1; cut < c.Bytes.size(); ++cut) {
      RequestReader reader;
      Request r;
      reader.Feed(std::string_view(c.Bytes).substr(0, cut));
      auto first = reader.Next(r);
      if (first == RequestReader::Status::Ready) {
        // "st" is complete at two bytes; anything after the first is a stray terminator.
        ExpectRequest(c, r);
        continue;
      }
      // A partial request must report NeedMore, never Malformed, and must keep its bytes so that
      // the second feed completes it.
      ASSERT_EQ(first, RequestReader::Status::NeedMore) << c.Name << " cut " << cut;
      reader.Feed(std::string_view(c.Bytes).substr(cut));
      ASSERT_EQ(reader.Next(r), RequestReader::Status::Ready) << c.Name << " cut " << cut;
      ExpectRequest(c, r);
    }
  }
}

TEST(RequestReader, TakesSeveralRequestsFromOneFeedInOrder) {
  RequestReader reader;
  std::string all;
  // "st" has no terminator, so here the next case's bytes follow it directly and the reader must
  // still end it after two bytes.
  for (const auto& c : ValidCases()) all += c.Bytes;
  reader.Feed(all);
  for (const auto& c : ValidCases()) {
    Request r;
    ASSERT_EQ(reader.Next(r), RequestReader::Status::Ready) << c.Name;
    ExpectRequest(c, r);
  }
  Request r;
  EXPECT_EQ(reader.Next(r), RequestReader::Status::NeedMore);
}

TEST(RequestReader, FedOneByteAtATimeYieldsTheSameRequests) {
  RequestReader reader;
  std::string all;
  for (const auto& c : ValidCases()) all += c.Bytes;
  std::vector<Request> got;
  for (char ch : all) {
    reader.Feed(std::string_view(&ch, 1));
    Request r;
    while (reader.Next(r) == RequestReader::Status::Ready) got.push_back(r);
  }
  ASSERT_EQ(got.size(), ValidCases().size());
  for (std::size_t i = 0; i < got.size(); ++i) ExpectRequest(ValidCases()[i], got[i]);
}

TEST(RequestReader, SkipsLoneZeroBytesBetweenRequests) {
  RequestReader reader;
  // Two zero bytes come before the first request and two follow its payload "x". The second
  // request is "x\0" "1\0" "y", an Execute with text y.
  reader.Feed("\0\0r\0" "1\0" "x\0\0x\0" "1\0" "y"s);
  Request r;
  ASSERT_EQ(reader.Next(r), RequestReader::Status::Ready);
  EXPECT_EQ(r.Text, "x");
  ASSERT_EQ(reader.Next(r), RequestReader::Status::Ready);
  EXPECT_EQ(r.Kind, RequestKind::Execute);
  EXPECT_EQ(r.Text, "y");
}

TEST(RequestReader, RejectsMalformedStreams) {
  struct Case {
    const char* Name;
    std::string Bytes;
    const char* Why;
  };
  // Several cases have no terminator yet are refused at once: an over-long logon key or namespace
  // field, and an unknown MR: name, fail without waiting for more bytes.
  const std::vector<Case> cases = {
      {"unknown letter", "z\0" "1\0" "a"s, "unknown request type"},
      {"text garbage", "GET / HTTP/1.0\r\n"s, "unknown request type"},
      {"letter without terminator", "rx"s, "unexpected byte"},
      {"length not a number", "r\0" "1a\0" "x"s, "not a decimal number"},
      {"negative length", "r\0" "-1\0"s, "not a decimal number"},
      {"empty length", "x\0\0"s, "length is empty"},
      {"length with eleven digits", "r\0" "12345678901\0"s, "too many digits"},
      {"length above the limit", "r\0" "9999999\0"s, "exceeds the limit"},
      {"write value length garbage", "w\0" "1\0" "x" "q\0"s, "not a decimal number"},
      {"unknown MR request", "MR:zz:"s, "unknown MR: request"},
      {"MR misspelt", "MX:cr:"s, "unexpected byte"},
      {"logon key too long", "lg:" + std::string(300, 'k'), "too long"},
      {"namespace field too long", "MR:cr:" + std::string(300, 'N'), "too long"},
      {"session create namespace with zero byte", "MR:cr:U\0S:1\0x"s, "zero byte"},
      {"si with a huge list", "si:100000\0"s, "exceeds the limit"},
      {"s followed by garbage", "sx"s, "unexpected byte"},
      {"callback answer marker wrong", "<CALLBACX>"s, "unexpected byte"},
  };
  for (const auto& c : cases) {
    RequestReader reader;
    reader.Feed(c.Bytes);
    Request r;
    ASSERT_EQ(reader.Next(r), RequestReader::Status::Malformed) << c.Name;
    EXPECT_NE(reader.Error().find(c.Why), std::string::npos) << c.Name << ": " << reader.Error();
    // Malformed is final: the stream has lost its boundaries.
    reader.Feed("r\0" "1\0" "x"s);
    EXPECT_EQ(reader.Next(r), RequestReader::Status::Malformed) << c.Name;
    EXPECT_EQ(reader.Buffered(), 0u) << c.Name;
  }
}

TEST(RequestReader, RejectsAHugeCountBeforeItsPayloadArrives) {
  // With a payload limit of 1000, a length of 1001 is refused as soon as its terminator arrives. A
  // length of exactly 1000 is accepted and waits for its payload, so the bound is inclusive.
  RequestReader reader(RequestReader::Limits{1000, 64});
  reader.Feed("x\0" "1001\0"s);
  Request r;
  EXPECT_EQ(reader.Next(r), RequestReader::Status::Malformed);
  RequestReader atLimit(RequestReader::Limits{1000, 64});
  atLimit.Feed("x\0" "1000\0"s);
  EXPECT_EQ(atLimit.Next(r), RequestReader::Status::NeedMore);
  atLimit.Feed(std::string(1000, 'a'));
  ASSERT_EQ(atLimit.Next(r), RequestReader::Status::Ready);
  EXPECT_EQ(r.Text.size(), 1000u);
}

TEST(RequestReader, TruncatedRequestWaitsWithoutConsuming) {
  RequestReader reader;
  reader.Feed("w\0" "5\0" "getmp" "10\0" "abc"s);
  Request r;
  // The first length and payload are complete, but the second payload has only 3 of its 10 bytes,
  // so Next waits. Calling it again still waits, which shows nothing was consumed.
  EXPECT_EQ(reader.Next(r), RequestReader::Status::NeedMore);
  EXPECT_EQ(reader.Next(r), RequestReader::Status::NeedMore);
  reader.Feed("defghij");
  ASSERT_EQ(reader.Next(r), RequestReader::Status::Ready);
  EXPECT_EQ(r.Value, "abcdefghij");
}
