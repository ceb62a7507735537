// Runs a program to its end with its output on pipes, as the command-line tests need it: no
// controlling terminal (it cannot prompt), standard input from /dev/null, and a time limit
// after which it is killed.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace orvane::testing {

struct TProgramRun {
  int Exit = -1;        // exit status, or 128 + signal
  std::string Out, Err;
  std::string Error;    // empty when the program ran and finished within the limit
};

TProgramRun RunProgram(const std::string& Program, const std::vector<std::string>& Arguments,
                       const std::vector<std::string>& Environment,
                       std::chrono::milliseconds Limit = std::chrono::seconds(60));

}  // namespace orvane::testing
