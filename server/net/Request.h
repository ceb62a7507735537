#pragma once
// One request of a client, as cut from the byte stream by RequestReader.
#include <string>

namespace zelvar::net {

enum class RequestKind {
  Read,               // "r": evaluate Text
  Execute,            // "x": run the command line Text, data chunks back
  Kill,               // "k": kill the reference Text
  Terminal,           // "t": run Text, printed output back as a raw stream
  Write,              // "w": set the reference Text to Value
  CallbackResult,     // "c": the client's answer (Text) to a callback during a command
  SessionCreate,      // "MR:cr:": namespace Text, credentials $LIST in Value
  Logon,              // "lg:": session key Text
  ClientAddress,      // "si:": $LIST of the client's address in Text
  GroupRead,          // "fl:": $LIST of one reference in Text
  CancelGroupRead,    // "MR:bfl:": job identifier Text
  ReopenSession,      // "MR:op:": job identifier Text
  StoreSession,       // "st"
  IdleCallbackAnswer  // "<CALLBACK>" Id ":" ...: answer to an idle unit, Text is the result
};

struct Request {
  RequestKind Kind = RequestKind::Read;
  std::string Text;
  std::string Value;
  std::string Id;
};

// Short lower-case name of a request kind for logs ("read", "execute", ...). Never the text.
const char* RequestKindName(RequestKind kind);

}  // namespace zelvar::net
