// Arbitrary server bytes through the unit cutter, split at arbitrary receive boundaries:
// never a crash, a read out of bounds, a unit beyond the buffer or a unit without its NUL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "connection/TReplyBuffer.h"
#include "connection/WireFormat.h"

using namespace orvane::connection;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 1) return 0;
  // The first byte chooses the receive size, the rest is the stream.
  const std::size_t Step = 1 + Data[0] % 64;
  const char* Stream = reinterpret_cast<const char*>(Data + 1);
  const std::size_t Length = Size - 1;
  TReplyBuffer Buffer;
  std::string Reply;
  Buffer.BeginUnit();
  std::size_t Fed = 0;
  for (;;) {
    const TCutResult Result = Buffer.TryBuffer(Reply);
    if (Result == cutBadFormat) return 0;
    if (Result == cutUnit) {
      const std::size_t Zero = Reply.find('\0');
      if (Zero == std::string::npos) __builtin_trap();
      const std::string_view Header(Reply.data(), Zero);
      const TUnitCount Count = UnitCount(Header);
      const std::string_view Marker = UnitMarker(Header);
      if ((Marker == kMarkerGoOn || Marker == kMarkerCallback) && Reply.size() - Zero - 1 != static_cast<std::size_t>(Count.Count))
        __builtin_trap();
      Reply.clear();
      Buffer.BeginUnit();
      continue;
    }
    if (Buffer.Length() > kReceiveBufferSize) __builtin_trap();
    if (Fed >= Length) return 0;
    const std::size_t Count = std::min(Step, Length - Fed);
    char* Room = Buffer.FreeSpace();
    const std::size_t Room_ = static_cast<std::size_t>(Buffer.FreeRoom());
    if (Room_ == 0) __builtin_trap();  // a full buffer must have been a format error
    const std::size_t Take = std::min(Count, Room_);
    for (std::size_t I = 0; I < Take; ++I) Room[I] = Stream[Fed + I];
    Buffer.Commit(static_cast<int>(Take));
    Fed += Take;
  }
}
