#include "server/net/ServerLog.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace zelvar::net {

namespace {

std::mutex gMutex;
std::function<void(LogLevel, std::string_view)> gSink;
std::atomic<int> gLevel{static_cast<int>(LogLevel::Info)};

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "error";
    case LogLevel::Warning: return "warning";
    case LogLevel::Info: return "info";
    case LogLevel::Debug: return "debug";
  }
  return "?";
}

}  // namespace

void Log(LogLevel level, std::string_view message) {
  if (static_cast<int>(level) > gLevel.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(gMutex);
  if (gSink) {
    gSink(level, message);
    return;
  }
  auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::string line = std::string(stamp) + " zelvar " + LevelName(level) + ": ";
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void SetLogLevel(LogLevel level) { gLevel.store(static_cast<int>(level)); }

void SetLogSink(std::function<void(LogLevel, std::string_view)> sink) {
  std::lock_guard lock(gMutex);
  gSink = std::move(sink);
}

}  // namespace zelvar::net
