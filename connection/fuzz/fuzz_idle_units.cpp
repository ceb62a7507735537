// Arbitrary bytes as units the server sends between commands, fed in arbitrary pieces to the
// idle handler of an inactive component with handlers assigned: never a crash, nothing sent,
// the buffer never beyond its size.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "connection/TZelvarConnect.h"

using namespace orvane::connection;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 1) return 0;
  const std::size_t Step = 1 + Data[0] % 97;
  static TZelvarConnect* Connect = [] {
    auto* C = new TZelvarConnect;
    C->OnCallback = [](TZelvarConnect&, const std::string& Command, std::string& Result) { Result = Command; };
    C->OnServerEvent = [](TZelvarConnect&, const std::string& Name, const std::string& Params) {
      if (Name.size() > 65536 || Params.size() > 65536) __builtin_trap();
    };
    return C;
  }();
  const char* Stream = reinterpret_cast<const char*>(Data + 1);
  for (std::size_t Fed = 0; Fed < Size - 1; Fed += Step) {
    try {
      Connect->ServerEventHandler(Stream + Fed, std::min(Step, Size - 1 - Fed));
    } catch (const std::exception&) {
    }
    if (Connect->ReceiveBuffer().Length() > 32768 || Connect->Socket().Active()) __builtin_trap();
  }
  // Start the next input from an empty buffer.
  try {
    const std::string Flush(32768, 'x');
    Connect->ServerEventHandler(Flush.data(), Flush.size());
  } catch (const std::exception&) {
  }
  return 0;
}
