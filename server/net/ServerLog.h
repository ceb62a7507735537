#pragma once
// The server's log: one line per event on standard error by default. Lines name sessions,
// peers, request kinds and outcomes; they never carry request texts, values or passwords.
#include <functional>
#include <string_view>

namespace zelvar::net {

enum class LogLevel { Error = 0, Warning = 1, Info = 2, Debug = 3 };

void Log(LogLevel level, std::string_view message);
// Lines above level are dropped (default Info).
void SetLogLevel(LogLevel level);
// Replaces the output (tests capture or silence it); an empty function restores stderr.
void SetLogSink(std::function<void(LogLevel, std::string_view)> sink);

}  // namespace zelvar::net
