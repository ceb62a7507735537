#pragma once
// The principal device of a background (JOB) job: output is dropped, input is at its end.
// A device that writes somewhere but has no input derives from it.
#include "server/engine/Device.h"

namespace zelvar::system {

class NullDevice : public engine::Device {
 public:
  std::string Name() const override { return "//./nul"; }
  void Write(std::string_view) override {}
  engine::ReadStatus ReadLine(std::string& out, std::optional<std::size_t>, std::optional<double>,
                              const std::atomic<bool>&, std::string& terminator) override {
    out.clear();
    terminator.clear();
    return engine::ReadStatus::EndOfFile;
  }
  engine::ReadStatus ReadChar(int& code, std::optional<double>, const std::atomic<bool>&) override {
    code = -1;
    return engine::ReadStatus::EndOfFile;
  }
};

}  // namespace zelvar::system
