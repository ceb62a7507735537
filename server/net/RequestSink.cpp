#include "server/net/RequestSink.h"

#include "server/net/ClientConnection.h"
#include "server/net/ReplyUnits.h"

namespace zelvar::net {

namespace {
// Output is pushed to the socket once this much is waiting, or once the oldest unsent
// byte has waited kFlushAge, so that a terminal shows long-running output as it comes.
constexpr std::size_t kFlushSize = 64 * 1024;
constexpr auto kFlushAge = std::chrono::milliseconds(50);
}  // namespace

RequestSink::RequestSink(ClientConnection& connection, bool terminal)
    : FConnection(connection), FTerminal(terminal) {}

bool RequestSink::ClientGone() const { return FConnection.Gone(); }

void RequestSink::MaybeFlush() {
  auto& out = FConnection.Out();
  if (out.empty()) return;
  auto now = std::chrono::steady_clock::now();
  if (!FHasUnsent) {
    FHasUnsent = true;
    FOldestUnsent = now;
  }
  if (out.size() >= kFlushSize || now - FOldestUnsent >= kFlushAge) Flush();
}

void RequestSink::AppendTerminal(std::string_view bytes) {
  if (FConnection.Gone()) return;
  // A zero byte ends the terminal stream on the client, so one printed by M code would
  // cut the stream short and leave the rest to be misread as reply units: drop it.
  auto& out = FConnection.Out();
  for (char c : bytes)
    if (c != '\0') out.push_back(c);
  MaybeFlush();
}

void RequestSink::EmitPending() {
  if (FPending.empty()) return;
  if (!FConnection.Gone()) AppendChunk(FConnection.Out(), FPending);
  FPending.clear();
}

void RequestSink::Output(std::string_view bytes) {
  if (FTerminal) {
    AppendTerminal(bytes);
    return;
  }
  if (FConnection.Gone()) return;
  FPending.append(bytes);
  while (FPending.size() >= kMaxChunk) {
    AppendChunk(FConnection.Out(), std::string_view(FPending).substr(0, kMaxChunk));
    FPending.erase(0, kMaxChunk);
  }
  MaybeFlush();
}

void RequestSink::Item(std::string_view value) {
  if (FTerminal) {
    AppendTerminal(value);
    return;
  }
  if (FConnection.Gone()) return;
  EmitPending();
  do {
    auto piece = value.substr(0, kMaxChunk);
    AppendChunk(FConnection.Out(), piece);
    value.remove_prefix(piece.size());
  } while (!value.empty());
  MaybeFlush();
}

void RequestSink::Flush() {
  FHasUnsent = false;
  if (!FConnection.Out().empty()) FConnection.FlushOut();
}

std::optional<std::string> RequestSink::Callback(std::string_view command) {
  if (FConnection.Gone()) return std::nullopt;
  if (FTerminal) {
    // A callback unit inside the terminal stream would be read as printed text.
    return std::nullopt;
  }
  EmitPending();
  AppendCallback(FConnection.Out(), FConnection.NextCallbackId(), command);
  Flush();
  return FConnection.AwaitCallbackResult();
}

bool RequestSink::Finish(const Outcome& outcome) {
  auto& out = FConnection.Out();
  if (FTerminal) {
    if (!FConnection.Gone()) out.push_back('\0');
  } else {
    EmitPending();
    if (outcome.Status == Outcome::Kind::Value && !FConnection.Gone())
      Item(outcome.Text);
  }
  if (!FConnection.Gone()) {
    if (outcome.Status == Outcome::Kind::Error) AppendError(out, outcome.Text);
    else AppendOk(out);
  }
  FHasUnsent = false;
  if (FConnection.HoldingReplies() && out.size() < kFlushSize) return !FConnection.Gone();
  return FConnection.FlushOut();
}

}  // namespace zelvar::net
