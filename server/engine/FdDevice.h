#pragma once
// A device over two file descriptors (a terminal, a pipe): output is buffered and flushed
// before every read and wait; reads wait with poll so that time-outs and interrupts work.
#include <string>

#include "server/engine/Device.h"

namespace zelvar::engine {

class FdDevice : public Device {
 public:
  FdDevice(int inFd, int outFd, std::string name);
  ~FdDevice() override;

  std::string Name() const override { return FName; }
  void Write(std::string_view bytes) override;
  ReadStatus ReadLine(std::string& out, std::optional<std::size_t> maxChars, std::optional<double> timeout,
                      const std::atomic<bool>& interrupt, std::string& terminator) override;
  ReadStatus ReadChar(int& code, std::optional<double> timeout, const std::atomic<bool>& interrupt) override;
  void Flush() override;

 private:
  // One byte from the input, waiting as told; Ok with c filled, or why not.
  ReadStatus NextByte(char& c, std::optional<double> timeout, const std::atomic<bool>& interrupt);

  int FIn, FOut;
  std::string FName;
  std::string FOutBuf;
  std::string FInBuf;
  std::size_t FInPos = 0;
  bool FEof = false;
};

}  // namespace zelvar::engine
