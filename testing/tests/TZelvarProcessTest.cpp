// A server that does not start must fail its tests with the reason in view: the helper keeps
// what the server wrote to its error output and puts it in Error().
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/TZelvarProcess.h"

namespace orvane::testing {
namespace {

// A stand-in for the zelvar program: a shell script with the given body.
class TScript {
 public:
  explicit TScript(const std::string& Body) {
    char Template[] = "/tmp/orvane-fake-zelvar-XXXXXX";
    FPath = ::mkdtemp(Template) ? std::string(Template) + "/zelvar" : std::string();
    std::ofstream(FPath) << "#!/bin/sh\n" << Body << "\n";
    ::chmod(FPath.c_str(), 0700);
  }
  ~TScript() {
    std::error_code Ignored;
    std::filesystem::remove_all(std::filesystem::path(FPath).parent_path(), Ignored);
  }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

TEST(TZelvarProcess, AServerThatDoesNotStartSaysWhyInItsError) {
  struct {
    const char* Name;
    const char* Body;
    const char* Expected;  // in Error()
  } Cases[] = {
      {"user add fails", "echo 'zelvar: cannot open the store: disk full' >&2; exit 1",
       "cannot open the store: disk full"},
      {"serve exits", "[ \"$1\" = serve ] || exit 0; echo 'zelvar: port in use' >&2; exit 1", "port in use"},
      {"serve says something else",
       "[ \"$1\" = serve ] || exit 0; echo 'starting'; echo 'zelvar: no listener' >&2; exit 1",
       "its first line: starting"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TScript Zelvar(C.Body);
    TZelvarProcess Server(Zelvar.Path(), "tester", "a password");
    EXPECT_EQ(Server.Port(), 0);
    EXPECT_NE(Server.Error().find(C.Expected), std::string::npos) << Server.Error();
  }
}

TEST(TZelvarProcess, RunsAnAdminVerbOnItsDataDirectory) {
  // The verb's arguments, written where the test can see them, and its exit status.
  TScript Zelvar("[ \"$1\" = serve ] && { echo 'zelvar: listening on 127.0.0.1:4242'; exec sleep 30; }\n"
                 "[ \"$1\" = check ] && { echo \"$@\" > \"$(dirname \"$0\")/args\"; exit 3; }\nexit 0");
  TZelvarProcess Server(Zelvar.Path(), "tester", "a password");
  ASSERT_EQ(Server.Port(), 4242) << Server.Error();
  EXPECT_EQ(Server.Run({"check", "--all"}), 3);
  std::ifstream Args(std::filesystem::path(Zelvar.Path()).parent_path() / "args");
  std::string Line;
  std::getline(Args, Line);
  EXPECT_EQ(Line, "check --all --data " + Server.DataDirectory());
}

}  // namespace
}  // namespace orvane::testing
