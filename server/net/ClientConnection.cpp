/*
 * Serves one accepted client socket on a thread of its own. Run picks a path by role: a direct
 * greeting, a redirect that only notes the client's first requests against a key, or a logon at
 * the job port. ServeRequests then takes requests from FReader, dispatches them through Handle and
 * RunCommand, and sends replies by appending to FOut and calling FlushOut. Other threads reach in
 * only through the atomics, the eventfd FWake and three mutexes: FSessionMutex guards the session
 * pointer, FIdleMutex the idle queue, and FCloseMutex the first close reason. Every transfer goes
 * through SendBytes and ReceiveBytes, so TLS and plain TCP share one path.
 */
#include "server/net/ClientConnection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "server/net/Endpoint.h"
#include "server/net/ListArguments.h"
#include "server/net/RandomToken.h"
#include "server/storage/Database.h"
#include "server/net/ReplyUnits.h"
#include "server/net/RequestSink.h"
#include "server/net/ServerLog.h"
#include "server/net/SignOnGate.h"
#include "server/net/SocketUtil.h"

namespace zelvar::net {

namespace {

// Server messages queued for an idle client beyond this are dropped: a client that never
// reads must not make the server hold unbounded memory.
constexpr std::size_t kMaxIdleBytes = 1 << 20;
// Size of the stack buffer each receive fills; a longer request arrives over several receives and
// is fed to FReader piece by piece.
constexpr std::size_t kReadBlock = 64 * 1024;

// Steady-clock ticks as one integer, so that the busy start fits in an atomic int64; CancelRunning
// and CheckVanished read 0 as idle.
std::int64_t NowTicks() {
  return std::chrono::steady_clock::now().time_since_epoch().count();
}

// Clamped at 0, so a passed deadline gives a poll that returns at once rather than a negative
// time-out, which poll would take as waiting for ever. A deadline 1500 ms ahead gives 1500.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// A read from a nonblocking eventfd returns the whole counter and resets it, so several wakes
// written before it collapse into one; the loop ends on EAGAIN.
void DrainWake(int fd) {
  std::uint64_t value;
  while (read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
  }
}

}  // namespace

// FWake is nonblocking so that DrainWake cannot hang; if eventfd fails it holds -1, which the
// destructor skips.
ClientConnection::ClientConnection(Endpoint& endpoint, int fd, Role role)
    : FEndpoint(endpoint),
      FFd(fd),
      FWake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      FPeer(zelvar::net::PeerAddress(fd)),
      FRole(role),
      FReader(RequestReader::Limits{endpoint.Settings().MaxRequestText, 256}) {}

// Joins first: Run uses FTls and both descriptors until it returns, so freeing them earlier would
// pull them from under the thread.
ClientConnection::~ClientConnection() {
  if (FThread.joinable()) FThread.join();
  if (FTls) SSL_free(FTls);
  if (FFd >= 0) close(FFd);
  if (FWake >= 0) close(FWake);
}

void ClientConnection::Start() {
  FThread = std::thread([this] { Run(); });
}

// The order matters: FStop is set before the socket and wake fd are touched, so any loop woken by
// them sees the stop.
void ClientConnection::RequestStop() {
  FStop = true;
  // Ends a receive that waits for the next request at once; replies can still be sent.
  shutdown(FFd, SHUT_RD);
  {
    std::lock_guard lock(FSessionMutex);
    if (FSession) FSession->Interrupt();
  }
  // Wakes a poll in ReadMore or FlushOut; the write's result is ignored because the fd stays
  // readable whether or not it succeeded.
  std::uint64_t one = 1;
  (void)!write(FWake, &one, sizeof one);
}

bool ClientConnection::SignedOn() {
  std::lock_guard lock(FSessionMutex);
  return FSession && FSession->SignedOn();
}

// The first reason wins, so Run's generic "server stopping" or "closed" never replaces a specific
// reason given earlier, such as one passed to Close.
void ClientConnection::NoteCloseReason(const std::string& reason) {
  std::lock_guard lock(FCloseMutex);
  if (FCloseReason.empty()) FCloseReason = reason;
}

void ClientConnection::Close(const std::string& reason) {
  NoteCloseReason(reason);
  RequestStop();
}

// With FBusySince at 0 no command is running, so nothing is set; RunCommand clears FCancel when
// each request starts, so a cancel reaches only the request running now.
void ClientConnection::CancelRunning() {
  if (FBusySince.load() == 0) return;
  FCancel = true;
  {
    std::lock_guard lock(FSessionMutex);
    if (FSession) FSession->Interrupt();
  }
  std::uint64_t one = 1;
  (void)!write(FWake, &one, sizeof one);
}

// Acts only on a request busy for at least after: with after at 5 s and 2 s spent so far, it
// returns at once. The tick difference converts back to a steady_clock duration because NowTicks
// reads the same clock.
void ClientConnection::CheckVanished(std::chrono::milliseconds after) {
  std::int64_t since = FBusySince.load();
  if (since == 0 || FGone.load()) return;
  auto busyFor = std::chrono::steady_clock::duration(NowTicks() - since);
  if (busyFor < after) return;
  // A zero time-out makes this a check that never blocks; POLLRDHUP reports that the peer has shut
  // its sending side without reading any of its bytes.
  pollfd p{FFd, POLLRDHUP, 0};
  if (poll(&p, 1, 0) <= 0) return;
  if (!(p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
  Log(LogLevel::Info, "client " + FPeer + " vanished during a request; interrupting its job");
  FGone = true;
  {
    std::lock_guard lock(FSessionMutex);
    if (FSession) FSession->Interrupt();
  }
  std::uint64_t one = 1;
  (void)!write(FWake, &one, sizeof one);
}

// Refuses when the client is gone or when the unit would take the queue past 1 << 20 = 1,048,576
// bytes. For example, 1,048,000 bytes queued plus a 1,000-byte unit gives 1,049,000, so the unit
// is dropped and the caller sees false.
bool ClientConnection::QueueIdleUnit(std::string unit) {
  {
    std::lock_guard lock(FIdleMutex);
    if (FGone.load() || FIdleBytes + unit.size() > kMaxIdleBytes) return false;
    FIdleBytes += unit.size();
    FIdle.push_back(std::move(unit));
  }
  std::uint64_t one = 1;
  (void)!write(FWake, &one, sizeof one);
  return true;
}

// exchange makes this happen once: only the first caller interrupts the job. Setting FGone also
// ends the send loop in FlushOut.
void ClientConnection::MarkGone() {
  if (FGone.exchange(true)) return;
  std::lock_guard lock(FSessionMutex);
  if (FSession) FSession->Interrupt();
}

// Sends all of FOut, resuming after partial sends. FOut is cleared in every case, so the unsent
// bytes of a client that is gone are discarded; the result tells whether the client is still
// there.
bool ClientConnection::FlushOut() {
  // Whatever a client is told, any job may have read: every write so far must survive a
  // crash of the server before it leaves.
  if (!FOut.empty()) storage::CommitPending();
  std::size_t off = 0;
  while (off < FOut.size() && !FGone.load()) {
    ssize_t n = SendBytes(FOut.data() + off, FOut.size() - off);
    if (n > 0) {
      off += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The client is slow to read: wait, but give up on a server stop. A cancel does not
      // drop bytes already formed - a half-sent unit would corrupt the stream for good.
      pollfd fds[2] = {{FFd, POLLOUT, 0}, {FWake, POLLIN, 0}};
      // At most one second per wait, so FStop is looked at again even without a wake; a wake from
      // a cancel only drains the eventfd and the send goes on.
      poll(fds, 2, 1000);
      if (fds[1].revents & POLLIN) DrainWake(FWake);
      if (FStop.load()) MarkGone();
      if (fds[0].revents & (POLLERR | POLLHUP)) MarkGone();
      continue;
    }
    // A send of 0 bytes, or any other error such as EPIPE from SendBytes, ends the connection.
    MarkGone();
  }
  FOut.clear();
  return !FGone.load();
}

bool ClientConnection::SendNow(std::string_view bytes) {
  FOut.append(bytes);
  return FlushOut();
}

// Blocking receive (dontWait false). A zero-byte result, from a peer close or from the SHUT_RD of
// RequestStop, becomes Closed.
ClientConnection::ReadResult ClientConnection::AwaitRequest() {
  char buffer[kReadBlock];
  ssize_t got = ReceiveBytes(buffer, sizeof buffer, false);
  if (got > 0) {
    FReader.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    return ReadResult::Data;
  }
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    return ReadResult::Timeout;  // the receive time-out: look at stop and messages
  return ReadResult::Closed;
}

// Waits on the socket and on FWake. Decrypted TLS bytes already taken off the socket never make
// the fd readable, so when they are pending the poll does not wait and the socket is treated as
// readable. A timeoutMs of -1 waits with no limit.
ClientConnection::ReadResult ClientConnection::ReadMore(int timeoutMs) {
  pollfd fds[2] = {{FFd, POLLIN, 0}, {FWake, POLLIN, 0}};
  int n = poll(fds, 2, Pending() ? 0 : timeoutMs);
  if (Pending()) {
    n = 1;
    fds[0].revents |= POLLIN;
  }
  // An interrupted poll counts as a wake, so the caller checks its flags and waits again.
  if (n < 0) return errno == EINTR ? ReadResult::Woken : ReadResult::Closed;
  if (n == 0) return ReadResult::Timeout;
  if (fds[1].revents & POLLIN) DrainWake(FWake);
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char buffer[kReadBlock];
    // A hang-up or error also counts as readable, so that the receive, which does not wait on the
    // plain path, reports the close as 0 or -1.
    ssize_t got = ReceiveBytes(buffer, sizeof buffer, true);
    if (got > 0) {
      FReader.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
      return ReadResult::Data;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
      return ReadResult::Woken;
    return ReadResult::Closed;
  }
  return ReadResult::Woken;
}

// The queue is swapped out under the lock and sent outside it, so QueueIdleUnit on other threads
// never waits for a slow client; FIdleBytes is reset, freeing the whole budget.
void ClientConnection::SendIdleUnits() {
  std::deque<std::string> units;
  {
    std::lock_guard lock(FIdleMutex);
    if (FIdle.empty()) return;
    // A request already on its way goes first: a unit sent now would be read by the
    // client as that request's reply.
    pollfd p{FFd, POLLIN, 0};
    if (Pending() || poll(&p, 1, 0) > 0) return;
    units.swap(FIdle);
    FIdleBytes = 0;
  }
  for (auto& u : units) FOut.append(u);
  FlushOut();
}

// Swaps the session under the lock, so an Interrupt from another thread sees either the old
// session or the new one. The old session is detached and destroyed outside the lock.
void ClientConnection::Adopt(std::unique_ptr<Session> session, std::string identifier) {
  std::unique_ptr<Session> old;
  {
    std::lock_guard lock(FSessionMutex);
    old = std::move(FSession);
    FSession = std::move(session);
  }
  // The live table is keyed by identifier; the previous entry for this connection is removed
  // before the new one is added.
  if (!FIdentifier.empty()) FEndpoint.Table().RemoveLive(FIdentifier, this);
  FIdentifier = std::move(identifier);
  FEndpoint.Table().AddLive(FIdentifier, this);
  FJobNumber = FSession->JobNumber();
  FSession->Attach(this);
  if (old) old->Attach(nullptr);
  old.reset();  // ends the job this connection started with
}

// Unregisters first, so no other connection finds this one by identifier while its session is
// being destroyed; idle units queued for it are then discarded.
void ClientConnection::EndSession() {
  if (!FIdentifier.empty()) FEndpoint.Table().RemoveLive(FIdentifier, this);
  std::unique_ptr<Session> session;
  {
    std::lock_guard lock(FSessionMutex);
    session = std::move(FSession);
  }
  if (session) {
    session->Attach(nullptr);
    session.reset();
  }
  std::lock_guard lock(FIdleMutex);
  FIdle.clear();
  FIdleBytes = 0;
}

// The create's Text is the namespace. The value is decoded as a list whose first three fields are
// passed on, padded with empty strings: a list holding only a user gives {user, "", ""}, and an
// undecodable value gives three empty fields. It needs FSession set.
void ClientConnection::ApplyCreate(const Request& create) {
  std::vector<std::string> fields;
  if (!DecodeListArguments(create.Value, fields)) fields.clear();
  fields.resize(3);
  FSession->Create(create.Text, fields[0], fields[1], fields[2]);
  Log(LogLevel::Info, "job " + FSession->JobNumber() + ": session create, namespace " +
                          create.Text + (fields[0].empty() ? "" : ", user " + fields[0]) +
                          (FSession->SignedOn() ? ", signed on" : ""));
}

// An exception from any role path becomes the close reason, and the same teardown follows in every
// case.
void ClientConnection::Run() {
  try {
    // A failed or refused handshake forces Role::None, so nothing is served and Run goes straight
    // to the teardown.
    if (FEndpoint.Tls() && !StartTls()) FRole = Role::None;
    switch (FRole) {
      case Role::None:
        break;
      case Role::Direct:
        if (OpenDirect()) ServeRequests();
        break;
      case Role::JobPort:
        if (OpenFromLogon()) ServeRequests();
        break;
      case Role::Redirecting:
        RunRedirecting();
        break;
    }
  } catch (const std::exception& e) {
    NoteCloseReason(std::string("failed: ") + e.what());
  }
  EndSession();
  // The close alert tells the client the end is no truncation; it is not waited for.
  if (FTls && SSL_is_init_finished(FTls) && !FGone.load()) {
    ERR_clear_error();
    SSL_shutdown(FTls);
  }
  // Shuts both directions now, so the peer sees the end even though the descriptor stays open
  // until the destructor.
  shutdown(FFd, SHUT_RDWR);
  // Used only when nothing more specific was noted; stop takes priority over a gone client, and a
  // gone client over a plain close.
  NoteCloseReason(FStop.load() ? "server stopping" : FGone.load() ? "client gone" : "closed");
  std::string reason;
  {
    std::lock_guard lock(FCloseMutex);
    reason = FCloseReason;
  }
  // One line per connection, whatever ended it.
  Log(LogLevel::Info, "connection from " + FPeer + (FJobNumber.empty() ? "" : " (job " + FJobNumber + ")") +
                          " closed: " + reason);
  // Set last, so that a thread polling Finished sees true only after the session is released and
  // the closing line is logged.
  FFinished = true;
}

// The overall deadline counts from the accept, so time spent waiting for the hello is also taken
// from the handshake's time.
bool ClientConnection::StartTls() {
  // A plain client speaks first with request bytes, a TLS client with a handshake record
  // (content type 22); the first byte tells them apart without consuming anything.
  const auto deadline = FAccepted + FEndpoint.Settings().SignOnDeadline;
  // A TLS client sends its hello right after connecting; a plain client that waits for the
  // greeting sends nothing at all. It is closed soon, so that it learns quickly that nothing
  // will come, rather than at the sign-on deadline.
  const auto helloDeadline = std::min(deadline, FAccepted + std::chrono::milliseconds(2000));
  for (;;) {
    if (FStop.load()) return false;
    unsigned char first = 0;
    // MSG_PEEK leaves the byte in the socket, so SSL_accept still reads it as part of the record.
    ssize_t n = recv(FFd, &first, 1, MSG_PEEK);
    if (n == 1) {
      if (first != 22) {
        NoteCloseReason("refused, plain TCP on a TLS port");
        return false;
      }
      break;
    }
    // A zero return means the peer closed; any error other than "not now" or an interrupt also
    // ends the attempt.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      NoteCloseReason("closed before the TLS handshake");
      return false;
    }
    if (RemainingMs(helloDeadline) == 0) {
      NoteCloseReason("no TLS hello (a plain client waiting for its greeting?)");
      return false;
    }
  }
  // The TLS object reads and writes this socket directly; FTls, once set, makes SendBytes,
  // ReceiveBytes and Pending go through TLS.
  FTls = SSL_new(FEndpoint.Tls()->Native());
  if (!FTls || SSL_set_fd(FTls, FFd) != 1) {
    NoteCloseReason("TLS failed: " + TlsErrorText("out of memory"));
    return false;
  }
  // A client that stops reading must not hold a reply's send for good: a send waits at most
  // this long, then looks at stop and cancel as a plain send that would block does.
  timeval tv{1, 0};
  setsockopt(FFd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // WANT_READ and WANT_WRITE only mean the handshake needs more I/O; it is retried until it
  // succeeds, fails, or stop or the deadline comes.
  for (;;) {
    ERR_clear_error();
    const int rc = SSL_accept(FTls);
    if (rc == 1) return true;
    const int error = SSL_get_error(FTls, rc);
    const bool again = error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
    if (!again) {
      NoteCloseReason("TLS handshake failed: " + TlsErrorText("the client closed the connection"));
      return false;
    }
    if (FStop.load() || RemainingMs(deadline) == 0) {
      NoteCloseReason("no TLS handshake within the sign-on deadline");
      return false;
    }
  }
}

// Under TLS a want-read or want-write becomes EAGAIN, so FlushOut polls and retries; any other TLS
// failure becomes EPIPE, which FlushOut takes as a gone client.
ssize_t ClientConnection::SendBytes(const char* data, std::size_t count) {
  if (!FTls) return send(FFd, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
  ERR_clear_error();
  std::size_t written = 0;
  if (SSL_write_ex(FTls, data, count, &written) == 1) return static_cast<ssize_t>(written);
  const int error = SSL_get_error(FTls, 0);
  errno = error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ ? EAGAIN : EPIPE;
  return -1;
}

// dontWait affects only the plain path; under TLS the socket's own blocking mode decides.
ssize_t ClientConnection::ReceiveBytes(char* buffer, std::size_t count, bool dontWait) {
  if (!FTls) return recv(FFd, buffer, count, dontWait ? MSG_DONTWAIT : 0);
  ERR_clear_error();
  std::size_t got = 0;
  // The receive time-out of the socket bounds a read that waits for the rest of a record.
  if (SSL_read_ex(FTls, buffer, count, &got) == 1) return static_cast<ssize_t>(got);
  const int error = SSL_get_error(FTls, 0);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    errno = EAGAIN;
    return -1;
  }
  // A TLS close alert is reported as 0, just as a plain connection reports its peer's close.
  if (error == SSL_ERROR_ZERO_RETURN) return 0;
  errno = ECONNRESET;
  return -1;
}

// Bytes already decrypted and held by the TLS layer, which poll on the socket cannot see.
bool ClientConnection::Pending() const { return FTls && SSL_has_pending(FTls) == 1; }

// The limit is checked before a job is made. The greeting carries FKey, and a later Logon request
// on this connection is accepted only with that key.
bool ClientConnection::OpenDirect() {
  if (FEndpoint.SignedOnConnections() >= FEndpoint.Settings().MaxSessions) {
    NoteCloseReason("refused, " + std::to_string(FEndpoint.Settings().MaxSessions) + " sessions signed on");
    SendNow(Refusal("<NO JOB>"));
    return false;
  }
  std::unique_ptr<Session> session = FEndpoint.Factory().Create(FPeer);
  if (!session) {
    NoteCloseReason("refused, no job could be made");
    SendNow(Refusal("<NO JOB>"));
    return false;
  }
  // The identifier is the job number plus a random token, so two sessions with the same job number
  // still get different table entries.
  std::string identifier = session->JobNumber() + "-" + RandomToken(12);
  Adopt(std::move(session), std::move(identifier));
  FKey = RandomToken();
  Log(LogLevel::Info, "job " + FSession->JobNumber() + " started for " + FPeer);
  return SendNow(OkGreeting(FKey));
}

// Waits at most KeyLife for the first complete request, whose kind must be a reopen or a logon.
bool ClientConnection::OpenFromLogon() {
  auto deadline = std::chrono::steady_clock::now() + FEndpoint.Settings().KeyLife;
  Request logon;
  for (;;) {
    auto status = FReader.Next(logon);
    if (status == RequestReader::Status::Ready) break;
    if (status == RequestReader::Status::Malformed) {
      SendNow(Refusal("<INVALID TYPE>"));
      return false;
    }
    auto r = ReadMore(RemainingMs(deadline));
    // A wake only loops again; the remaining time is recomputed on each turn from the fixed
    // deadline.
    if (r == ReadResult::Closed || r == ReadResult::Timeout || FStop.load()) return false;
  }
  if (logon.Kind == RequestKind::ReopenSession) {
    // A client reopening a stored session goes back to the port it last talked to, which
    // after a redirect is this one: the reopen is answered like a direct greeting.
    auto stored = FEndpoint.Table().TakeStored(logon.Text);
    if (!stored) {
      Log(LogLevel::Warning, "reopen from " + FPeer + " of an unknown session");
      SendNow(Refusal("<NO SESSION>"));
      return false;
    }
    Adopt(std::move(stored), logon.Text);
    FKey = RandomToken();
    Log(LogLevel::Info, "job " + FSession->JobNumber() + " reopened by " + FPeer);
    return SendNow(OkGreeting(FKey));
  }
  if (logon.Kind != RequestKind::Logon) {
    SendNow(Refusal("<INVALID TYPE>"));
    return false;
  }
  // The key was registered by a redirecting connection and may carry what that connection noted: a
  // reopen target or a session create.
  auto use = FEndpoint.Table().TakeKey(logon.Text, FEndpoint.Settings().FirstConnectionWait);
  if (!use) {
    Log(LogLevel::Warning, "logon from " + FPeer + " with an unknown or expired key");
    SendNow(Refusal("<NO SESSION>"));
    return false;
  }
  // A reopen skips the session limit; only a new job is counted against MaxSessions.
  if (use->Reopen.empty() && FEndpoint.SignedOnConnections() >= FEndpoint.Settings().MaxSessions) {
    NoteCloseReason("refused, " + std::to_string(FEndpoint.Settings().MaxSessions) + " sessions signed on");
    SendNow(Refusal("<NO JOB>"));
    return false;
  }
  // Kept so that a repeated Logon on this connection with the same key is accepted again in
  // Handle.
  FKey = logon.Text;
  if (!use->Reopen.empty()) {
    auto stored = FEndpoint.Table().TakeStored(use->Reopen);
    if (!stored) {
      SendNow(Refusal("<NO SESSION>"));
      return false;
    }
    Adopt(std::move(stored), use->Reopen);
    Log(LogLevel::Info, "job " + FSession->JobNumber() + " reopened by " + FPeer);
  } else {
    auto session = FEndpoint.Factory().Create(FPeer);
    if (!session) {
      SendNow(Refusal("<NO JOB>"));
      return false;
    }
    std::string identifier = session->JobNumber() + "-" + RandomToken(12);
    Adopt(std::move(session), std::move(identifier));
    Log(LogLevel::Info, "job " + FSession->JobNumber() + " started for " + FPeer);
    // The session create noted on the redirecting connection is applied before the logon reply is
    // sent.
    if (use->Create) ApplyCreate(*use->Create);
  }
  return SendNow(LogonAccepted(FIdentifier));
}

// Registers the key, greets with the job port, then reads until the client closes, a request is
// malformed, the key's life ends or the server stops. FinishFirst runs in every case, even when
// the greeting could not be sent.
void ClientConnection::RunRedirecting() {
  FKey = RandomToken();
  FEndpoint.Table().AddKey(FKey);
  if (SendNow(ConnectGreeting(FEndpoint.JobPort(), FKey))) {
    // The client closes this connection and logs on at the job port; what it sent here
    // first (session create, reopen, cancel) is noted against the key.
    auto deadline = std::chrono::steady_clock::now() + FEndpoint.Settings().KeyLife;
    bool open = true;
    while (open && !FStop.load()) {
      Request r;
      auto status = FReader.Next(r);
      // A cancel is acted on at once; a create or reopen is only noted for the logon that follows.
      if (status == RequestReader::Status::Malformed) break;
      if (status == RequestReader::Status::Ready) {
        if (r.Kind == RequestKind::SessionCreate) FEndpoint.Table().NoteCreate(FKey, r);
        else if (r.Kind == RequestKind::ReopenSession) FEndpoint.Table().NoteReopen(FKey, r.Text);
        else if (r.Kind == RequestKind::CancelGroupRead) FEndpoint.Table().Cancel(r.Text);
        continue;
      }
      auto rr = ReadMore(RemainingMs(deadline));
      open = rr != ReadResult::Closed && rr != ReadResult::Timeout;
    }
  }
  FEndpoint.Table().FinishFirst(FKey);
}

// Runs until stop, a gone client, a malformed request, or a handler or send that ends the
// connection.
void ClientConnection::ServeRequests() {
  while (!FStop.load() && !FGone.load()) {
    Request r;
    auto status = FReader.Next(r);
    if (status == RequestReader::Status::Ready) {
      // Only a pipelined set or kill may sit on earlier replies: anything else may run for
      // long or talk to the client, so what is held goes out first.
      const bool quick = r.Kind == RequestKind::Write || r.Kind == RequestKind::Kill;
      if (!quick && !FOut.empty() && !FlushOut()) return;
      // Holding is on only when more request bytes are already buffered. With three Writes
      // arriving in one receive, the first two run with holding on and the third with it off,
      // since nothing is buffered after it.
      FHoldReplies = quick && FReader.Buffered() > 0;
      const bool more = Handle(r);
      FHoldReplies = false;
      if (!more) {
        if (!FOut.empty()) FlushOut();
        return;
      }
      continue;
    }
    if (status == RequestReader::Status::Malformed) {
      Log(LogLevel::Warning, "job " + FSession->JobNumber() + ": malformed request from " +
                                 FPeer + " (" + FReader.Error() + "); closing the session");
      std::string unit;
      AppendError(unit, "<INVALID TYPE> malformed request: " + FReader.Error());
      SendNow(unit);
      return;
    }
    // Held replies leave before any wait, since the client waits for them before it sends more.
    if (!FOut.empty() && !FlushOut()) return;
    // Idle units go out only between requests, never while request bytes sit in the reader.
    if (FReader.Buffered() == 0) SendIdleUnits();
    if (AwaitRequest() == ReadResult::Closed) return;
  }
}

// Counts only the step from not signed on to signed on. The check is strict: with a limit of 10, a
// count of 10 passes and a count of 11 ends this connection.
bool ClientConnection::BeyondSessionLimit(bool wasSignedOn) {
  if (wasSignedOn || !FSession->SignedOn()) return false;
  if (FEndpoint.SignedOnConnections() <= FEndpoint.Settings().MaxSessions) return false;
  // Several connections signed on at once for the last place: the later ones go.
  NoteCloseReason("signed on beyond " + std::to_string(FEndpoint.Settings().MaxSessions) + " sessions");
  return true;
}

// A false result ends the connection.
bool ClientConnection::Handle(Request& r) {
  switch (r.Kind) {
    case RequestKind::SessionCreate:
      if (!FSession->SignedOn()) {
        ApplyCreate(r);
        if (BeyondSessionLimit(false)) return false;
      }
      return true;
    case RequestKind::Logon:
      // A Logon on a connection that is already open is answered by comparing it with FKey.
      return SendNow(r.Text == FKey ? LogonAccepted(FIdentifier) : Refusal("<NO SESSION>"));
    case RequestKind::ClientAddress: {
      std::vector<std::string> fields;
      if (DecodeListArguments(r.Text, fields) && !fields.empty())
        FSession->SetClientAddress(fields[0]);
      std::string ok;
      AppendOk(ok);
      return SendNow(ok);
    }
    case RequestKind::CancelGroupRead:
      // A cancel naming this connection's own identifier is ignored.
      if (r.Text != FIdentifier) FEndpoint.Table().Cancel(r.Text);
      return true;
    case RequestKind::ReopenSession: {
      auto stored = FEndpoint.Table().TakeStored(r.Text);
      if (!stored) {
        Log(LogLevel::Warning, "reopen from " + FPeer + " of an unknown session");
        SendNow(Refusal("<NO SESSION>"));
        return false;
      }
      Adopt(std::move(stored), r.Text);
      Log(LogLevel::Info, "job " + FSession->JobNumber() + " reopened by " + FPeer);
      return true;
    }
    // Always ends the connection. A signed-on session is moved into the table under its identifier
    // instead of being destroyed; the cleared identifier and null session leave nothing for
    // EndSession to undo.
    case RequestKind::StoreSession:
      if (FSession->SignedOn()) {
        std::unique_ptr<Session> session;
        {
          std::lock_guard lock(FSessionMutex);
          session = std::move(FSession);
        }
        session->Attach(nullptr);
        Log(LogLevel::Info, "job " + session->JobNumber() + " stored for a later reopen");
        FEndpoint.Table().Store(FIdentifier, std::move(session));
        FIdentifier.clear();
      }
      return false;
    case RequestKind::IdleCallbackAnswer:
    case RequestKind::CallbackResult:
      return true;  // answers nobody waits for any more
    default:
      return RunCommand(r);
  }
}

// The sink collects the reply. While a command runs, FBusySince is non-zero, which makes it
// visible to CancelRunning and CheckVanished. An exception becomes an error reply, so the
// connection survives it, and a Halt outcome ends the connection.
bool ClientConnection::RunCommand(Request& r) {
  const bool terminal = r.Kind == RequestKind::Terminal;
  RequestSink sink(*this, terminal);
  if (!FSession->SignedOn() && !AllowedBeforeSignOn(r)) {
    Log(LogLevel::Info, "job " + FSession->JobNumber() + ": " + RequestKindName(r.Kind) +
                            " refused before sign-on");
    return sink.Finish(Outcome::Error(std::string(kNotSignedOn)));
  }
  // Cleared here so that a cancel aimed at an earlier request does not stop this one.
  FCancel = false;
  const bool wasSignedOn = FSession->SignedOn();
  FBusySince = NowTicks();
  Outcome outcome;
  try {
    switch (r.Kind) {
      case RequestKind::Read:
        outcome = FSession->Read(r.Text, sink);
        break;
      case RequestKind::Execute:
      case RequestKind::Terminal:
        outcome = FSession->Execute(r.Text, sink);
        break;
      case RequestKind::Write:
        outcome = FSession->Set(r.Text, r.Value);
        break;
      case RequestKind::Kill:
        outcome = FSession->Kill(r.Text);
        break;
      case RequestKind::GroupRead: {
        std::vector<std::string> fields;
        if (!DecodeListArguments(r.Text, fields) || fields.size() != 1)
          outcome = Outcome::Error("<LIST> group read takes a $LIST of one reference");
        else
          outcome = FSession->GroupRead(fields[0], sink);
        break;
      }
      default:
        outcome = Outcome::Error("<INVALID TYPE>");
        break;
    }
  } catch (const std::exception& e) {
    Log(LogLevel::Error, "job " + FSession->JobNumber() + ": " + RequestKindName(r.Kind) +
                             " failed inside the server: " + e.what());
    outcome = Outcome::Error(std::string("<ERROR> server failure: ") + e.what());
  }
  // Cleared before the reply is finished, so a cancel that arrives while the reply is sent does
  // nothing.
  FBusySince = 0;
  bool delivered = sink.Finish(outcome);
  if (outcome.Status == Outcome::Kind::Halt) return false;
  if (BeyondSessionLimit(wasSignedOn)) return false;
  return delivered;
}

// Waits for the client's answer to a callback while a command is still running. It blocks in
// ReadMore with no time-out and relies on FWake to notice stop and cancel; a malformed request or
// any other request kind marks the client gone.
std::optional<std::string> ClientConnection::AwaitCallbackResult() {
  for (;;) {
    if (FGone.load() || FStop.load() || FCancel.load()) return std::nullopt;
    Request r;
    auto status = FReader.Next(r);
    if (status == RequestReader::Status::Malformed) {
      MarkGone();
      return std::nullopt;
    }
    if (status == RequestReader::Status::Ready) {
      if (r.Kind == RequestKind::CallbackResult) return std::move(r.Text);
      // A late answer to an idle callback is skipped and the wait goes on.
      if (r.Kind == RequestKind::IdleCallbackAnswer) continue;
      // Anything else breaks the exchange: the client is not following the protocol.
      Log(LogLevel::Warning, "client " + FPeer + " sent a " + RequestKindName(r.Kind) +
                                 " request while a callback was awaited; closing");
      MarkGone();
      return std::nullopt;
    }
    if (ReadMore(-1) == ReadResult::Closed) {
      MarkGone();
      return std::nullopt;
    }
  }
}

}  // namespace zelvar::net
