#pragma once
// The principal device of a protocol session's job: what the job prints goes to the sink of
// the request being served (data chunks or the terminal stream). A session has no input
// channel: READ waits out its time-out and then fails, and without one ends at once with
// end of file. A device without a sink (between requests) drops what is printed.
#include <string>

#include "server/net/ReplySink.h"
#include "server/engine/Device.h"

namespace zelvar::system {

class JobSession;

class SessionDevice final : public engine::Device {
 public:
  SessionDevice(std::string name, JobSession* owner) : FName(std::move(name)), FOwner(owner) {}

  void Bind(net::ReplySink* sink) { FSink = sink; }
  net::ReplySink* Sink() const { return FSink; }
  JobSession* Owner() const { return FOwner; }

  std::string Name() const override { return FName; }
  void Write(std::string_view bytes) override;
  std::string_view NewLine() const override { return "\r\n"; }
  engine::ReadStatus ReadLine(std::string& out, std::optional<std::size_t> maxChars,
                              std::optional<double> timeout, const std::atomic<bool>& interrupt,
                              std::string& terminator) override;
  engine::ReadStatus ReadChar(int& code, std::optional<double> timeout,
                              const std::atomic<bool>& interrupt) override;
  void Flush() override;

 private:
  engine::ReadStatus WaitOut(std::optional<double> timeout, const std::atomic<bool>& interrupt);

  std::string FName;
  JobSession* FOwner;
  net::ReplySink* FSink = nullptr;
};

}  // namespace zelvar::system
