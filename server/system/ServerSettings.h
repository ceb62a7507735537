#pragma once
// Settings of a server process (zelvar serve, the in-process machine, tests).
#include <chrono>
#include <string>

namespace zelvar::system {

struct ServerSettings {
  std::string DataDir;  // the store; created on first use
  // The folder sequential files of OPEN live in; empty: files/ in DataDir. M code cannot
  // open a path outside it.
  std::string FilesRoot;
  int Port = 5001;      // for the name of the sessions' principal device
  // Local tests only: every session counts as signed on and any non-blank user name is
  // accepted by the sign-on check.
  bool NoAuth = false;
  // First delay after a failed sign-on for a user name; doubles per further failure.
  std::chrono::milliseconds LoginDelay{250};
  std::chrono::milliseconds LoginDelayCap{4000};
  unsigned PasswordIterations = 0;  // 0: PasswordHash's default
  // The jobs' SETs share one store transaction, committed before anything leaves the server
  // (server/README.md); false commits each write on its own, which benchmarks compare with.
  bool GroupCommit = true;
};

}  // namespace zelvar::system
