#pragma once
// Signing on to the server without a dialog. The password travels only as the value of one
// Write and is killed on the server right after the check; %username stays defined for the
// session. Nothing here logs or prints.
//
// The login dialog's loop calls SignOnPrepare once, SignOnAttempt for each name and password
// the user enters, and SignOnComplete after an accepted one.
#include <string>

namespace orvane::connection {

class TZelvarConnect;

// Evaluates $SYSTEM.Security.Login(" "," "); the result is not examined.
void SignOnPrepare(TZelvarConnect& Connection);
// Checks one user name and password; true when the server accepted them (the leading digits of
// the check's result are not 0). An empty user name is refused without a request.
bool SignOnAttempt(TZelvarConnect& Connection, const std::string& UserName,
                   const std::string& Password);
// Evaluates $system.License.Login(%username); the result is not examined.
void SignOnComplete(TZelvarConnect& Connection);

// The three in order for one user name and password: true when accepted.
bool DatabaseSignOnWith(TZelvarConnect& Connection, const std::string& UserName,
                        const std::string& Password);

}  // namespace orvane::connection
