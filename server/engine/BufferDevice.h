#pragma once
// A device over memory: output is collected, input is taken from a given text. For tests
// and for callers that want a command's output as a value.
#include <string>
#include <utility>

#include "server/engine/Device.h"

namespace zelvar::engine {

class BufferDevice : public Device {
 public:
  explicit BufferDevice(std::string input = {}, std::string name = "|BUFFER|")
      : FInput(std::move(input)), FName(std::move(name)) {}

  std::string Name() const override { return FName; }
  void Write(std::string_view bytes) override { FOutput.append(bytes); }
  ReadStatus ReadLine(std::string& out, std::optional<std::size_t> maxChars, std::optional<double> timeout,
                      const std::atomic<bool>& interrupt, std::string& terminator) override;
  ReadStatus ReadChar(int& code, std::optional<double> timeout, const std::atomic<bool>& interrupt) override;

  const std::string& Output() const { return FOutput; }
  std::string TakeOutput() { return std::exchange(FOutput, {}); }
  void AddInput(std::string_view more) { FInput.append(more); }

 private:
  std::string FInput;
  std::size_t FPos = 0;
  std::string FOutput;
  std::string FName;
};

}  // namespace zelvar::engine
