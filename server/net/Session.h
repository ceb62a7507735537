#pragma once
// The job behind one client session, as the protocol endpoint sees it. The endpoint runs
// every request of a session on that session's own thread, one at a time; only Interrupt
// and Attach may be called from other threads.
#include <memory>
#include <string>
#include <string_view>

#include "server/net/ClientLink.h"
#include "server/net/ReplySink.h"

namespace zelvar::net {

struct Outcome {
  enum class Kind {
    Done,   // finished; nothing more to send than what went to the sink
    Value,  // finished with a value (read): sent as the last chunk
    Error,  // an M error: Text is the error ("<UNDEFINED> *x"), sent as the closing unit
    Halt    // the job halted: the request is answered, then the session ends
  };
  Kind Status = Kind::Done;
  std::string Text;

  static Outcome Done() { return {}; }
  static Outcome Value(std::string v) { return {Kind::Value, std::move(v)}; }
  static Outcome Error(std::string e) { return {Kind::Error, std::move(e)}; }
  static Outcome Halted() { return {Kind::Halt, {}}; }
};

class Session {
 public:
  virtual ~Session() = default;  // ends the job: locks released, its entry gone

  virtual Outcome Read(std::string_view expression, ReplySink& sink) = 0;
  // Both "x" and "t": the sink's mode decides where output goes.
  virtual Outcome Execute(std::string_view commands, ReplySink& sink) = 0;
  virtual Outcome Set(std::string_view reference, std::string_view value) = 0;
  virtual Outcome Kill(std::string_view reference) = 0;
  // "fl:": the nodes at and under reference, one chunk each.
  virtual Outcome GroupRead(std::string_view reference, ReplySink& sink) = 0;

  // "MR:cr:": the namespace to start in and the credentials of the session-create request.
  // A failed sign-on leaves the session unsigned; it is not an error of the request.
  virtual void Create(std::string_view nameSpace, std::string_view user,
                      std::string_view password, std::string_view application) = 0;
  virtual void SetClientAddress(std::string_view address) = 0;
  virtual bool SignedOn() const = 0;
  // $J of the job, decimal.
  virtual std::string JobNumber() const = 0;

  // Any thread: stop the running request at the next safe point (an <INTERRUPT> error).
  virtual void Interrupt() = 0;
  // Any thread: the connection now serving this session, nullptr while detached (stored).
  virtual void Attach(ClientLink* link) = 0;
};

class SessionFactory {
 public:
  virtual ~SessionFactory() = default;
  // A new job for a connection from peerAddress; nullptr when no job can be made.
  virtual std::unique_ptr<Session> Create(std::string_view peerAddress) = 0;
};

}  // namespace zelvar::net
