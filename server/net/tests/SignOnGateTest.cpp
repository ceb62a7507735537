/*
 * Tests AllowedBeforeSignOn, which decides from a Request's Kind and Text alone whether the
 * request may run before the user has signed on.
 */
#include <gtest/gtest.h>

#include <vector>

#include "server/net/SignOnGate.h"

using zelvar::net::AllowedBeforeSignOn;
using zelvar::net::Request;
using zelvar::net::RequestKind;

TEST(SignOnGate, LetsThroughExactlyTheSignOnSequence) {
  struct Case {
    RequestKind Kind;
    const char* Text;
    bool Allowed;
  };
  // Allowed are zn or znspace with one quoted namespace, and Security.Login with two arguments
  // that are quoted strings or %username/%password. Also allowed are License.Login(%username), a
  // Write of %username or %password, and a Kill of %password, in any letter case. Anything extra,
  // a doubled quote, indirection or a single Login argument is refused. Terminal is refused even
  // when its text would be allowed.
  const std::vector<Case> cases = {
      // The client's own sequence.
      {RequestKind::Execute, "zn \"USER\"", true},
      {RequestKind::Read, "$SYSTEM.Security.Login(\" \",\" \")", true},
      {RequestKind::Write, "%username", true},
      {RequestKind::Write, "%password", true},
      {RequestKind::Read, "$SYSTEM.Security.Login(%username,%password)", true},
      {RequestKind::Kill, "%password", true},
      {RequestKind::Read, "$system.License.Login(%username)", true},
      // Spelling variants of the same.
      {RequestKind::Execute, "ZN \"%SYS\"", true},
      {RequestKind::Execute, "znspace \"SAMPLES\"", true},
      {RequestKind::Read, "$system.security.login(\"me\",\"pw\")", true},
      // Anything else.
      {RequestKind::Execute, "zn \"USER\" k ^A", false},
      {RequestKind::Execute, "zn \"US\"\"ER\"", false},
      {RequestKind::Execute, "zn x", false},
      {RequestKind::Execute, "s x=1", false},
      {RequestKind::Execute, "d ^%ZSTART", false},
      {RequestKind::Read, "$zv", false},
      {RequestKind::Read, "$SYSTEM.Security.Login(\"a\"),$$X(\"b\")", false},
      {RequestKind::Read, "$SYSTEM.Security.Login(\"a\",\"\"),$$X(\"\"\")", false},
      {RequestKind::Read, "$SYSTEM.Security.Login(@x,%password)", false},
      {RequestKind::Read, "$SYSTEM.Security.Login(%username)", false},
      {RequestKind::Write, "^A", false},
      {RequestKind::Write, "x", false},
      {RequestKind::Kill, "^ROUTINE", false},
      {RequestKind::Terminal, "zn \"USER\"", false},
      {RequestKind::GroupRead, "", false},
      {RequestKind::StoreSession, "", false},
      // Session requests of the protocol.
      {RequestKind::Logon, "key", true},
      {RequestKind::ClientAddress, "", true},
      {RequestKind::SessionCreate, "USER", true},
      {RequestKind::CancelGroupRead, "1-x", true},
      {RequestKind::ReopenSession, "1-x", true},
  };
  // Only Kind and Text are set and the other fields keep their defaults; the session kinds pass
  // whatever their text is.
  for (const auto& c : cases) {
    Request r;
    r.Kind = c.Kind;
    r.Text = c.Text;
    EXPECT_EQ(AllowedBeforeSignOn(r), c.Allowed) << c.Text;
  }
}
