// The start-up decisions of zelvar serve by listen address, TLS and sign-on.
#include <gtest/gtest.h>

#include "apps/zelvar/ServeExposure.h"

namespace {

using zelvar::app::IsLoopbackAddress;
using zelvar::app::JudgeServeExposure;

// Only an exact address text counts as loopback: the whole 127/8 range, ::1 and IPv4-mapped 127
// addresses. Host names, the empty string, a trailing space and wildcard or link-local addresses
// do not.
TEST(ServeExposure, LoopbackAddresses) {
  struct Case {
    const char* Address;
    bool Loopback;
  };
  const Case cases[] = {
      {"127.0.0.1", true},     {"127.1.2.3", true},   {"::1", true},
      {"::ffff:127.0.0.1", true}, {"0.0.0.0", false},  {"::", false},
      {"192.168.1.5", false},  {"10.0.0.1", false},   {"::ffff:10.0.0.1", false},
      {"128.0.0.1", false},    {"", false},           {"localhost", false},
      {"127.0.0.1 ", false},   {"fe80::1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLoopbackAddress(c.Address), c.Loopback) << c.Address;
}

TEST(ServeExposure, StartUpDecisions) {
  enum Outcome { Silent, Warn, Refuse };
  struct Case {
    const char* Address;
    bool Tls, NoAuth, Allow;
    Outcome Expected;
    const char* MessagePart;
  };
  // TLS silences the clear-password warning but not the no-auth refusal. No-auth on loopback is
  // silent, and allow turns the refusal into a warning.
  const Case cases[] = {
      {"127.0.0.1", false, false, false, Silent, ""},
      {"127.0.0.1", false, true, false, Silent, ""},
      {"::1", false, true, true, Silent, ""},
      {"0.0.0.0", false, false, false, Warn, "passwords cross the network in the clear"},
      {"192.168.1.5", false, false, true, Warn, "passwords cross the network in the clear"},
      {"0.0.0.0", true, false, false, Silent, ""},
      {"0.0.0.0", false, true, false, Refuse, "--allow-unauthenticated-remote"},
      {"::", true, true, false, Refuse, "--allow-unauthenticated-remote"},
      {"0.0.0.0", false, true, true, Warn, "anyone who reaches the port has every right"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Address) + " tls=" + std::to_string(c.Tls) +
                 " noauth=" + std::to_string(c.NoAuth) + " allow=" + std::to_string(c.Allow));
    auto e = JudgeServeExposure(c.Address, c.Tls, c.NoAuth, c.Allow);
    EXPECT_EQ(e.Refuse, c.Expected == Refuse);
    EXPECT_EQ(e.Message.empty(), c.Expected == Silent);
    // find of an empty MessagePart returns 0, so this check holds trivially for the silent rows.
    // Those rows are covered by the empty-message check above.
    EXPECT_NE(e.Message.find(c.MessagePart), std::string::npos) << e.Message;
    // Every warning and refusal must name the address it judged.
    if (c.Expected != Silent) EXPECT_NE(e.Message.find(c.Address), std::string::npos) << e.Message;
  }
}

}  // namespace
