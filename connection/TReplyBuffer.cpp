#include "connection/TReplyBuffer.h"

#include <cstring>

namespace orvane::connection {

TReplyBuffer::TReplyBuffer() : FData(kReceiveBufferSize, '\0') {}

char* TReplyBuffer::FreeSpace() {
  if (FStart > 0) {
    const int Count = Length();
    if (Count > 0) std::memmove(FData.data(), FData.data() + FStart, static_cast<std::size_t>(Count));
    FStart = 0;
    FEnd = Count;
  }
  return FData.data() + FEnd;
}

int TReplyBuffer::Append(const char* Data, int Count) {
  char* Room = FreeSpace();
  const int Copied = Count < FreeRoom() ? Count : FreeRoom();
  if (Copied > 0) std::memcpy(Room, Data, static_cast<std::size_t>(Copied));
  FEnd += Copied;
  return Copied;
}

void TReplyBuffer::Consume(int Count) {
  FStart += Count;
  if (FStart >= FEnd) FStart = FEnd = 0;
}

void TReplyBuffer::Clear() {
  FStart = FEnd = 0;
  FWaitState = wsCommand;
  FExpectedLength = 0;
}

TCutResult TReplyBuffer::TryBuffer(std::string& Reply) {
  if (FWaitState == wsLength) {
    if (Length() < FExpectedLength) return cutNeedMore;
    Reply.append(FData.data() + FStart, static_cast<std::size_t>(FExpectedLength));
    Consume(FExpectedLength);
    return cutUnit;
  }
  const std::string_view Buffered = Bytes();
  const std::size_t Zero = Buffered.find('\0');
  if (Zero == std::string_view::npos) {
    // A header longer than the whole buffer can never be completed.
    return Length() >= kReceiveBufferSize ? cutBadFormat : cutNeedMore;
  }
  const std::string_view Header = Buffered.substr(0, Zero);
  const std::string_view Marker = UnitMarker(Header);
  if (Marker == kMarkerGoOn || Marker == kMarkerCallback) {
    const TUnitCount Count = UnitCount(Header);
    if (Count.Bad) return cutBadFormat;
    FWaitState = wsLength;
    FExpectedLength = Count.Count;
  }
  Reply.assign(Header);
  Reply.push_back('\0');
  Consume(static_cast<int>(Zero) + 1);
  if (FWaitState == wsLength) {
    if (Length() < FExpectedLength) return cutNeedMore;
    Reply.append(FData.data() + FStart, static_cast<std::size_t>(FExpectedLength));
    Consume(FExpectedLength);
  }
  return cutUnit;
}

TCutResult TReplyBuffer::TryIdleUnit(TIdleUnit& Unit) {
  const std::string_view Buffered = Bytes();
  if (Buffered.empty()) return cutNeedMore;
  const std::size_t Zero = Buffered.find('\0');
  if (Zero == std::string_view::npos) {
    if (Length() < kReceiveBufferSize) return cutNeedMore;
    Clear();  // cannot be delimited
    return cutSkipped;
  }
  const std::string_view Header = Buffered.substr(0, Zero);
  const std::size_t Close = Header.find('>');
  const std::size_t Colon = Close == std::string_view::npos ? Close : Header.find(':', Close + 1);
  const TUnitCount Count = UnitCount(Header);
  if (Count.Bad) {
    Clear();  // the payload cannot be delimited, nor anything after it
    return cutSkipped;
  }
  if (Colon == std::string_view::npos || Count.Count == 0) {
    Consume(static_cast<int>(Zero) + 1);
    return cutSkipped;
  }
  // The header stays buffered until the payload is complete: both must fit together.
  if (Zero + 1 + static_cast<std::size_t>(Count.Count) > static_cast<std::size_t>(kReceiveBufferSize)) {
    Clear();
    return cutSkipped;
  }
  if (Buffered.size() - Zero - 1 < static_cast<std::size_t>(Count.Count)) return cutNeedMore;
  Unit.Marker.assign(UnitMarker(Header));
  Unit.Identifier.assign(Header.substr(Close + 1, Colon - Close - 1));
  Unit.Payload.assign(Buffered.substr(Zero + 1, static_cast<std::size_t>(Count.Count)));
  Consume(static_cast<int>(Zero) + 1 + Count.Count);
  return cutUnit;
}

}  // namespace orvane::connection
