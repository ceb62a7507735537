#pragma once
// A sequential file opened with OPEN: lines read up to a line feed (a carriage return
// before it is dropped), bytes written as they are, buffered and written out at each line
// end, so that jobs appending to one file do not cut each other's lines.
#include <string>

#include "server/engine/Device.h"

namespace zelvar::engine {

class FileDevice : public Device {
 public:
  // mode: the letters of OPEN (R read, W write, N new, A append, S stream; others ignored).
  // Throws MError NOTOPEN with the reason when the file cannot be opened.
  FileDevice(std::string name, const std::string& path, const std::string& mode);
  ~FileDevice() override;

  std::string Name() const override { return FName; }
  const std::string& Path() const { return FPath; }
  void Write(std::string_view bytes) override;
  std::string_view NewLine() const override { return "\n"; }
  ReadStatus ReadLine(std::string& out, std::optional<std::size_t> maxChars, std::optional<double> timeout,
                      const std::atomic<bool>& interrupt, std::string& terminator) override;
  ReadStatus ReadChar(int& code, std::optional<double> timeout, const std::atomic<bool>& interrupt) override;
  void Flush() override;

 private:
  bool Fill();

  std::string FName;
  std::string FPath;
  int FFd = -1;
  bool FCanRead = false, FCanWrite = false;
  std::string FOutBuf;
  std::string FInBuf;
  std::size_t FInPos = 0;
};

}  // namespace zelvar::engine
