#include "global_editor/tests/FakeMPeer.h"

namespace orvane::global_editor::testing {

using orvane::testing::TFakeReply;
using orvane::testing::TFakeRequest;

TFakeMPeer::TFakeMPeer(TFakeMServer& Server, int Port, std::string UserName, std::string Password)
    : FServer(Server), FUserName(std::move(UserName)), FPassword(std::move(Password)) {
  FPeer = std::make_unique<orvane::testing::TFakeZelvarServer>(
      [this](int, const TFakeRequest& Request) {
        if (FDropAfter == 0) return TFakeReply{{}, {}, {}, true};
        if (FDropAfter > 0) --FDropAfter;
        std::lock_guard<std::mutex> Lock(FMutex);
        ++FRequests;
        return Answer(Request);
      },
      Port);
  FPeer->SetGreeting("<OK>:fake-session-key");
}

TFakeReply TFakeMPeer::Answer(const TFakeRequest& Request) {
  auto Result = [](const std::string& Value) {
    TFakeReply Reply;
    // An M error comes back from the fake as the whole reply unit.
    if (!Value.empty() && Value.front() == '<' && Value.back() == '\0')
      Reply.Closing = Value.substr(0, Value.size() - 1);
    else if (!Value.empty())
      Reply.Chunks.push_back(Value);
    return Reply;
  };
  const std::string& First = Request.First;
  switch (Request.Kind) {
    case 'r':
      if (First.rfind("$SYSTEM.Security.Login(", 0) == 0) {
        if (First == "$SYSTEM.Security.Login(\" \",\" \")") return Result("0");
        const bool Valid = FServer.Local("%username") == FUserName && FServer.Local("%password") == FPassword;
        return Result(Valid ? "1" : "0");
      }
      if (First.rfind("$system.License.Login(", 0) == 0) return Result("1");
      return Result(FServer.Read(First));
    case 'w': return Result(FServer.Write(First, Request.Second));
    case 'x': return Result(FServer.Execute(First));
    case 'k': return Result(FServer.Kill(First));
    default: return TFakeReply{};
  }
}

}  // namespace orvane::global_editor::testing
