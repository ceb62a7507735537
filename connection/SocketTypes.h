#pragma once
// Enumerations and event types shared by the socket classes.
#include <cstdint>
#include <functional>

namespace orvane::connection {

class TBaseSocket;

// A client uses the first two (TSocketBlockMode); servers also the thread-blocking mode.
enum TServerSocketBlockMode { bmBlocking, bmNonBlocking, bmThreadBlocking };
using TSocketBlockMode = TServerSocketBlockMode;

// The address families in the numeric order of Windows Sockets; only pfInet is connected here.
enum TSocketDomain {
  pfUnspec, pfUnix, pfInet, pfImpLink, pfPup, pfChaos, pfIpx, pfIso, pfEcma, pfDataKit,
  pfCcitt, pfSna, pfDecnet, pfDli, pfLat, pfHylink, pfAppleTalk, pfNetBios, pfMax
};

enum TSocketType { stStream, stDgram, stRaw, stRdm, stSeqPacket };

using TSocketNotifyEvent = std::function<void(TBaseSocket& Sender)>;
// Buf points at the bytes; the handler may change DataLen.
using TSocketDataEvent = std::function<void(TBaseSocket& Sender, char* Buf, int& DataLen)>;
// SocketError is a Windows Sockets code (see SocketErrors.h).
using TSocketErrorEvent = std::function<void(TBaseSocket& Sender, int SocketError)>;

}  // namespace orvane::connection
