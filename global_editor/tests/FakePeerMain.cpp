// ge_fake_peer [PORT]: serves sample globals over the wire protocol until killed, for looking
// at the global editor by hand while no real server is at hand. Sign on as user / secret.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "global_editor/tests/FakeMPeer.h"
#include "mvalues/TMList.h"

using orvane::global_editor::testing::TFakeMPeer;
using orvane::global_editor::testing::TFakeMServer;

int main(int argc, char** argv) {
  TFakeMServer Server;
  Server.AddNamespace("SAMPLES");
  orvane::mvalues::TMList L;
  Server.Set("Person", {"1", "name"}, "Ada Lovelace");
  Server.Set("Person", {"1", "born"}, "1815");
  Server.Set("Person", {"1", "tags"}, L.lb({"math", "poet", 1843}));
  Server.Set("Person", {"2", "name"}, "Alan \"Prof\" Turing");
  Server.Set("Person", {"2", "note"}, "line one\r\nline two\tend");
  Server.Set("Person", {"01"}, "a string subscript, not the number 1");
  Server.Set("Person", {}, "2 people");
  Server.Set("Colors", {"red"}, L.lb({255, 0, 0}));
  Server.Set("Colors", {"gr\xfcn"}, L.lb({0, 255, 0}));
  Server.Set("Colors", {"a\"quoted\""}, "q");
  Server.Set("Long", {"1"}, std::string(400, 'x'));
  Server.SetGenerated("BIG", 1000000);
  const int Port = argc > 1 ? std::atoi(argv[1]) : 0;
  TFakeMPeer Peer(Server, Port);
  std::printf("%d\n", Peer.Port());
  std::fflush(stdout);
  for (;;) ::pause();
}
