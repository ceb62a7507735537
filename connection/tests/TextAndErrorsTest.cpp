// Error codes and texts, wildcard matching, character-code expressions.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "connection/EMConnectError.h"
#include "connection/MatchString.h"
#include "connection/SocketErrors.h"

using namespace orvane::connection;

namespace {

TEST(SocketErrors, MapsErrnoToWindowsSocketsCodes) {
  const struct {
    int Errno;
    int Code;
  } Cases[] = {
      {ECONNREFUSED, 10061}, {ECONNRESET, 10054}, {EPIPE, 10054},       {ETIMEDOUT, 10060},
      {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051}, {EADDRINUSE, 10048}, {EADDRNOTAVAIL, 10049},
      {ENOTCONN, 10057},     {EISCONN, 10056},     {EAGAIN, 10035},     {EINPROGRESS, 10036},
      {EINTR, 10004},        {EACCES, 10013},      {EINVAL, 10022},     {EMFILE, 10024},
      {ENOTSOCK, 10038},     {EBADF, 10038},       {ECONNABORTED, 10053}, {ENOBUFS, 10055},
      {EHOSTDOWN, 10064},    {ENETDOWN, 10050},    {EAFNOSUPPORT, 10047}, {ESHUTDOWN, 10058},
      {EIO, EIO},
  };
  for (const auto& Case : Cases) EXPECT_EQ(SocketErrorFromErrno(Case.Errno), Case.Code) << Case.Errno;
}

TEST(SocketErrors, WritesTheMessagesOfTheCodes) {
  EXPECT_EQ(SocketErrorProc(10061),
            "Windows socket error. Code 10061: Connection refused. Can't establish connection with "
            "database.\rCheck server is running.");
  EXPECT_EQ(SocketErrorProc(10054), "Windows socket error. Code 10054: Connection reset by peer.");
  EXPECT_EQ(SocketErrorProc(11001), "Windows socket error. Code 11001: Host not found.");
  EXPECT_EQ(SocketErrorProc(5), "Windows socket error. Code 5: Unknown error code.");
  const struct {
    int Code;
    const char* Text;
  } Cases[] = {
      {10004, "Interrupted function call."},  {10013, "Permission denied."},
      {10035, "Resource temporarily unavailable."}, {10047, "Address family not supported by protocol family."},
      {10060, "Connection timed out."},       {10067, "Too many processes."},
      {10091, "Network subsystem is unavailable."}, {10092, "WINSOCK.DLL version out of range."},
      {11002, "Non-authoritative host not found."}, {10059, "Unknown error code."},
      {0, "Unknown error code."},
  };
  for (const auto& Case : Cases) EXPECT_EQ(SocketErrorCodeToMessage(Case.Code), Case.Text) << Case.Code;
}

TEST(ConnectErrors, CarryTheirCodeAndMessage) {
  const struct {
    TConnectError Code;
    int Number;
    const char* Text;
  } Cases[] = {
      {ceNoJob, 0, "Can't create new job."},
      {ceBadFormat, 1, "Not compatible server data format."},
      {ceNotConnected, 2, "Connect does not exist."},
      {ceCannotChangeProperty, 3, "Can't change property."},
      {ceInvalidType, 4, "Invalid command type."},
      {ceNoServerLicense, 5, "No server license."},
      {ceNoSession, 6, "Can't create session."},
      {ceSocketNotConnected, 7, "Socket is not connected."},
      {ceDataNotSended, 8, "Socket data not sent."},
      {ceUnknown, 9, "Unknown error."},
  };
  for (const auto& Case : Cases) {
    const EMConnectError Error(Case.Code);
    EXPECT_EQ(static_cast<int>(Error.ErrorCode), Case.Number);
    EXPECT_STREQ(Error.what(), Case.Text);
  }
}

TEST(MatchString, MatchesWildcards) {
  const struct {
    const char* Text;
    const char* Mask;
    bool CaseSensitive;
    bool Expected;
  } Cases[] = {
      {"ROU1", "ROU*", true, true},     {"ROU", "ROU?", true, false},     {"anything", "*", true, true},
      {"", "*", true, true},            {"", "A", true, false},           {"", "?", true, false},
      {"", "", true, true},             {"A", "", true, false},           {"rou1", "ROU*", false, true},
      {"rou1", "ROU*", true, false},    {"ROU12", "ROU?2", true, true},   {"ROU12", "*2", true, true},
      {"ROU12", "*1", true, false},     {"ABC", "A*C", true, true},       {"ABXC", "A*C", true, true},
      {"ABCD", "A*C", true, false},     {"%ZSTU", "%Z*", true, true},     {"ABC", "A**C", true, true},
      {"AB", "AB*", true, true},        {"AB", "AB**", true, false},      {"ABCABC", "*B*C", true, true},
      {"ROU", "R?U", true, true},       {"ROU", "R?", true, false},       {"aBc", "AB?", false, true},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(MatchString(Case.Text, Case.Mask, Case.CaseSensitive, '?', '*'), Case.Expected)
        << Case.Text << " / " << Case.Mask;
}

TEST(MatchString, UsesTheGivenWildcardsAtTheTopLevel) {
  EXPECT_TRUE(MatchString("ABC", "A#C", true, '#', '%'));
  EXPECT_TRUE(MatchString("ABCD", "A%", true, '#', '%'));
  EXPECT_FALSE(MatchString("ABC", "A?C", true, '#', '%'));
}

TEST(MatchString, ManyStarsOnLongTextsStayFast) {
  const std::string Text(4000, 'a');
  const std::string Mask = std::string(30, '*') + "b";
  EXPECT_FALSE(MatchString(Text, Mask));
  EXPECT_TRUE(MatchString(Text + "b", Mask));
}

TEST(StrToCharStr, BuildsCharacterExpressions) {
  using namespace std::string_literals;
  const struct {
    std::string Text;
    const char* Expected;
  } Cases[] = {
      {"AB", "$C(65,66)"}, {"", "\"\""}, {"\0"s, "$C(0)"}, {"\xff\"", "$C(255,34)"},
  };
  for (const auto& Case : Cases) EXPECT_EQ(StrToCharStr(Case.Text), Case.Expected);
}

}  // namespace
