#include "connection/SignOn.h"

#include "connection/TZelvarConnect.h"

namespace orvane::connection {

namespace {

// The leading digits of a reply as a number (0 when there are none); only "is it 0" matters.
bool LeadingDigitsNonZero(const std::string& Text) {
  for (char C : Text) {
    if (C < '0' || C > '9') break;
    if (C != '0') return true;
  }
  return false;
}

}  // namespace

void SignOnPrepare(TZelvarConnect& Connection) { Connection.Read("$SYSTEM.Security.Login(\" \",\" \")"); }

bool SignOnAttempt(TZelvarConnect& Connection, const std::string& UserName, const std::string& Password) {
  if (UserName.empty()) return false;
  // User name and password travel as data, never inside command text.
  Connection.Write("%username", UserName);
  Connection.Write("%password", Password);
  std::string Result;
  try {
    Result = Connection.Read("$SYSTEM.Security.Login(%username,%password)");
  } catch (...) {
    try {
      if (Connection.Active()) Connection.Kill("%password");
    } catch (...) {
    }
    throw;
  }
  Connection.Kill("%password");
  return LeadingDigitsNonZero(Result);
}

void SignOnComplete(TZelvarConnect& Connection) { Connection.Read("$system.License.Login(%username)"); }

bool DatabaseSignOnWith(TZelvarConnect& Connection, const std::string& UserName,
                        const std::string& Password) {
  SignOnPrepare(Connection);
  if (!SignOnAttempt(Connection, UserName, Password)) return false;
  SignOnComplete(Connection);
  return true;
}

}  // namespace orvane::connection
