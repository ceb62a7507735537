#pragma once
// The receive buffer and the unit cutter, free of I/O: the socket only moves bytes in
// (FreeSpace/Commit or Append), the cutter hands out whole units. A unit is complete only when
// all its bytes are buffered; a header that cannot fit the buffer or a payload count the
// buffer cannot hold is a format error, never a guess.
#include <string>
#include <string_view>

#include "connection/WireFormat.h"

namespace orvane::connection {

// Framing state: expecting a header; expecting the payload the last header announced.
enum TWaitState { wsCommand, wsLength };

enum TCutResult {
  cutNeedMore,   // no whole unit yet: receive more
  cutUnit,       // a whole unit was cut
  cutSkipped,    // (idle units) bytes were consumed without a unit to handle
  cutBadFormat   // the bytes cannot be framed
};

class TReplyBuffer {
 public:
  TReplyBuffer();

  // Room at the end for receiving; compacts the buffer first. Commit the bytes received.
  char* FreeSpace();
  int FreeRoom() const { return kReceiveBufferSize - Length(); }
  void Commit(int Count) { FEnd += Count; }
  // Copies as many bytes as fit; returns how many.
  int Append(const char* Data, int Count);

  int Length() const { return FEnd - FStart; }
  std::string_view Bytes() const { return {FData.data() + FStart, static_cast<std::size_t>(Length())}; }
  void Consume(int Count);
  void Clear();

  TWaitState WaitState() const { return FWaitState; }
  int ExpectedLength() const { return FExpectedLength; }
  // Starts reading a new unit (state wsCommand).
  void BeginUnit() { FWaitState = wsCommand; }

  // Cuts one reply unit into Reply, which holds the header text before its NUL, one NUL, then
  // the payload. A unit whose payload is not all here yet leaves its header in Reply and the
  // state wsLength; the next call appends the payload. Reply must be kept between such calls.
  TCutResult TryBuffer(std::string& Reply);

  // Units the server sends between requests: every unit of interest carries a count after
  // "id:" and that many payload bytes. Headers without a count, or with count 0, are skipped.
  struct TIdleUnit {
    std::string Marker;
    std::string Identifier;  // text between the first ">" and the ":" after it
    std::string Payload;
  };
  TCutResult TryIdleUnit(TIdleUnit& Unit);

 private:
  std::string FData;
  int FStart = 0;
  int FEnd = 0;
  TWaitState FWaitState = wsCommand;
  int FExpectedLength = 0;
};

}  // namespace orvane::connection
