/*
 * Routes a session job's output to the bound reply sink and turns every READ into a wait with no
 * input; ReadLine and ReadChar both end in WaitOut.
 */
#include "server/system/SessionDevice.h"

#include <chrono>
#include <thread>

namespace zelvar::system {

void SessionDevice::Write(std::string_view bytes) {
  if (FSink) FSink->Output(bytes);
}

void SessionDevice::Flush() {
  if (FSink) FSink->Flush();
}

engine::ReadStatus SessionDevice::WaitOut(std::optional<double> timeout,
                                          const std::atomic<bool>& interrupt) {
  // No time-out means end of file at once, without flushing.
  if (!timeout) return engine::ReadStatus::EndOfFile;
  // Pending output is flushed first so the client sees any prompt during the wait; a time-out of
  // 1.5 waits 1500 ms, polled every 20 ms, and 0 returns Timeout at once.
  Flush();
  auto until = std::chrono::steady_clock::now() +
               std::chrono::milliseconds(static_cast<long long>(*timeout * 1000));
  while (std::chrono::steady_clock::now() < until) {
    if (interrupt.load() || (FSink && FSink->ClientGone())) return engine::ReadStatus::Interrupted;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return engine::ReadStatus::Timeout;
}

engine::ReadStatus SessionDevice::ReadLine(std::string& out, std::optional<std::size_t>,
                                           std::optional<double> timeout,
                                           const std::atomic<bool>& interrupt, std::string& terminator) {
  out.clear();
  terminator.clear();
  return WaitOut(timeout, interrupt);
}

engine::ReadStatus SessionDevice::ReadChar(int& code, std::optional<double> timeout,
                                           const std::atomic<bool>& interrupt) {
  code = -1;
  return WaitOut(timeout, interrupt);
}

}  // namespace zelvar::system
