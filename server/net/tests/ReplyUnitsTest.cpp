/*
 * Checks the byte form of each reply unit the server writes: a marker, optional fields, then a
 * zero byte, with any payload after it. It also fixes how error text is framed, so that a client
 * never takes it for a protocol unit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/net/ReplyUnits.h"

using namespace std::string_literals;
using namespace zelvar::net;

TEST(ReplyUnits, FormsOfTheUnits) {
  std::string out;
  AppendChunk(out, "hello");
  EXPECT_EQ(out, "<GO ON>:5\0hello"s);
  out.clear();
  AppendChunk(out, "");
  EXPECT_EQ(out, "<GO ON>:0\0"s);
  out.clear();
  AppendOk(out);
  EXPECT_EQ(out, "<OK>\0"s);
  out.clear();
  AppendCallback(out, "3", "$h");
  EXPECT_EQ(out, "<CALLBACK>3:2\0$h"s);
  out.clear();
  AppendMessage(out, "1", "\x03\x01" "e");
  EXPECT_EQ(out, "<ONMSGCALLBACK>1:3\0\x03\x01" "e"s);
  EXPECT_EQ(OkGreeting("k1"), "<OK>:k1\0"s);
  EXPECT_EQ(ConnectGreeting(1973, "k2"), "<CONNECT>:1973:k2\0"s);
  EXPECT_EQ(LogonAccepted("7-ab"), "<OK>:7-ab\0"s);
  EXPECT_EQ(Refusal("<NO JOB>"), "<NO JOB>\0"s);
}

// An error text that already starts with an upper-case marker in angle brackets goes out as is,
// unless the protocol uses that marker. Any other text gets an "<ERROR> " prefix, and zero bytes
// inside the text are dropped, as the last case shows.
TEST(ReplyUnits, ErrorUnitsCanNeverPassForProtocolUnits) {
  struct Case {
    std::string Text;
    std::string Unit;
  };
  const std::vector<Case> cases = {
      {"<UNDEFINED> *x", "<UNDEFINED> *x\0"s},
      {"<SYNTAX>zz+1^R", "<SYNTAX>zz+1^R\0"s},
      {"<INVALID OREF>", "<INVALID OREF>\0"s},
      {"<OK>", "<ERROR> <OK>\0"s},
      {"<GO ON>:5", "<ERROR> <GO ON>:5\0"s},
      {"<CALLBACK>1:3", "<ERROR> <CALLBACK>1:3\0"s},
      {"<TERMINAL>", "<ERROR> <TERMINAL>\0"s},
      {"<ONMSGCALLBACK>1:2", "<ERROR> <ONMSGCALLBACK>1:2\0"s},
      {"plain text", "<ERROR> plain text\0"s},
      {"", "<ERROR> \0"s},
      {"<lower>", "<ERROR> <lower>\0"s},
      {"<no close", "<ERROR> <no close\0"s},
      {"<A<B>", "<ERROR> <A<B>\0"s},
      {"<X>a\0b"s, "<X>ab\0"s},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendError(out, c.Text);
    EXPECT_EQ(out, c.Unit) << c.Text;
  }
}

TEST(ReplyUnits, LongErrorTextIsCutToOneHeader) {
  std::string out;
  AppendError(out, "<MAXSTRING> " + std::string(100000, 'x'));
  // The unit is kMaxErrorHeader bytes of header plus the terminating zero byte, with no zero byte
  // before that terminator.
  EXPECT_EQ(out.size(), kMaxErrorHeader + 1);
  EXPECT_EQ(out.back(), '\0');
  EXPECT_EQ(out.find('\0'), out.size() - 1);
}
