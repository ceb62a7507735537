#include "connection/TZelvarConnect.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "connection/ERequestAbandoned.h"
#include "connection/SocketErrors.h"
#include "connection/TMonoMachine.h"
#include "connection/WireFormat.h"
#include "mvalues/TMList.h"
#include "mvalues/TMPiece.h"

namespace orvane::connection {

using mvalues::TMList;
using mvalues::TMPiece;

namespace {

// The component that receives the in-process machine's output: the last one constructed.
TZelvarConnect* GMonoInstance = nullptr;

constexpr int kTerminalBlockSize = 2048;
// How long the socket is waited on between two runs of OnWaiting: short enough for a window
// to repaint smoothly, long enough to cost nothing.
constexpr int kWaitSliceMs = 50;
constexpr int kBlobBlockSize = 2048;

struct TGreetingRefusal {
  std::string_view Marker;
  TConnectError Code;
};
// Checked in this order.
constexpr TGreetingRefusal kGreetingRefusals[] = {
    {"<INVALID TYPE>", ceInvalidType},
    {"<NO JOB>", ceNoJob},
    {"<NO LICENSE>", ceNoServerLicense},
    {"<NO SESSION>", ceNoSession},
    {"<CONNECT>", ceUnknown},
};

std::string_view HeaderOf(std::string_view Unit) { return Unit.substr(0, Unit.find('\0')); }

std::string PayloadOf(const std::string& Unit) {
  const std::size_t Zero = Unit.find('\0');
  return Zero == std::string::npos ? std::string() : Unit.substr(Zero + 1);
}

// Text as the inside of an M string literal.
std::string Quoted(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size() + 2);
  for (char C : Text) {
    Out += C;
    if (C == '"') Out += '"';
  }
  return Out;
}

// Integer of a reply: the whole text as a decimal integer, Default otherwise.
long long IntegerOf(std::string_view Text, long long Default) {
  long long Value;
  return ParseInteger(Text, Value) ? Value : Default;
}

// Lines separated by CR, LF or CR LF; a final line break makes no empty last line.
std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> Lines;
  std::size_t Start = 0;
  while (Start < Text.size()) {
    const std::size_t End = Text.find_first_of("\r\n", Start);
    if (End == std::string::npos) {
      Lines.push_back(Text.substr(Start));
      break;
    }
    Lines.push_back(Text.substr(Start, End - Start));
    Start = End + 1;
    if (Text[End] == '\r' && Start < Text.size() && Text[Start] == '\n') ++Start;
  }
  return Lines;
}

std::string ListOfOne(const std::string& Text) {
  TMList List;
  return List.lb({Text});
}

}  // namespace

// The machine's output callbacks: plain C functions that find their component in the slot.
struct TMonoOutput {
  template <class F>
  static void Deliver(F&& Call) {
    TZelvarConnect* Connect = GMonoInstance;
    if (!Connect || Connect->FMonoFailure) return;
    try {
      Call(*Connect);
    } catch (...) {
      Connect->FMonoFailure = std::current_exception();
    }
  }
  static void Text(const unsigned char* Data, int Count) {
    if (!Data || Count <= 0) return;
    Deliver([&](TZelvarConnect& C) {
      const std::string Value(reinterpret_cast<const char*>(Data), static_cast<std::size_t>(Count));
      if (C.OnGroupRead) {
        bool Continue = true;
        C.OnGroupRead(C, Value, Continue);
      } else if (C.OnTerminalOutput) {
        C.OnTerminalOutput(C, Value);
      }
    });
  }
  static void Char(int Code) {
    Deliver([&](TZelvarConnect& C) {
      if (C.OnTerminalOutput) C.OnTerminalOutput(C, std::string(1, static_cast<char>(Code)));
    });
  }
  static void NewLine() {
    Deliver([](TZelvarConnect& C) {
      if (C.OnTerminalOutput) C.OnTerminalOutput(C, "\r\n");
    });
  }
  static void Tab(int Count) {
    Deliver([&](TZelvarConnect& C) {
      if (!C.OnTerminalOutput) return;
      for (int I = 0; I < Count; ++I) C.OnTerminalOutput(C, "\t");
    });
  }
  static int Break() { return 0; }
};

TZelvarConnect::TZelvarConnect()
    : FSocket(std::make_unique<TTcpClient>()), FMonoSettings(std::make_unique<ZelvarMonoSettings>()) {
  std::memset(FMonoSettings.get(), 0, sizeof(ZelvarMonoSettings));
  FSocket->OnError = [this](TBaseSocket&, int Code) { SocketError(Code); };
  FSocket->OnReadReady = [this](TBaseSocket&) { SocketReadHandler(); };
  // Whatever closes the session socket (a peer that hangs up between commands included) ends
  // the session: no command may then go out on a fresh connection without a session.
  FSocket->OnDisconnect = [this](TBaseSocket&) {
    if (FConnectType == cntZelvar) FActive = false;
  };
  FSocket->OnConnect = [this](TBaseSocket&) { ApplySendTimeOut(); };
  // A connect that hangs (a dead network path) is a wait like any other.
  FSocket->OnConnectWait = [this](int) {
    if (!OnWaiting) return true;
    NotifyWaiting();
    if (!FAbandonWait) return true;
    FAbandonWait = false;
    return false;
  };
  FSocket->OnNotifyException = [this](const std::exception& Error) {
    if (OnIdleException) OnIdleException(Error);
  };
  GMonoInstance = this;
}

TZelvarConnect::~TZelvarConnect() {
  try {
    if (FActive) {
      if (FConnectType == cntZelvarMono)
        CloseMono();
      else
        Quit();
    }
  } catch (...) {
  }
  if (FMono) FMono->Unload();
  if (GMonoInstance == this) GMonoInstance = nullptr;
  FSocket->OnError = nullptr;
  FSocket->OnReadReady = nullptr;
  FSocket->OnDisconnect = nullptr;
  FSocket->OnConnect = nullptr;
  FSocket->OnConnectWait = nullptr;
  FSocket->OnNotifyException = nullptr;
}

// ---- Properties ---------------------------------------------------------------------------

void TZelvarConnect::PropertyChangeAlert(const char*) { HandleError(ceCannotChangeProperty); }

void TZelvarConnect::SetConnectType(TConnectType Value) {
  if (Value == FConnectType) return;
  if (FActive) {
    PropertyChangeAlert("ConnectType");
    return;
  }
  FConnectType = Value;
}

void TZelvarConnect::SetServerAddress(const std::string& Value) {
  if (FActive) {
    PropertyChangeAlert("ServerAddress");
    return;
  }
  FServerAddress = Value;
}

void TZelvarConnect::SetHost(const std::string& Value) {
  if (FActive) {
    PropertyChangeAlert("Host");
    return;
  }
  FHost = Value;
}

void TZelvarConnect::SetServerPort(int Value) {
  if (FActive) {
    PropertyChangeAlert("ServerPort");
    return;
  }
  FServerPort = Value;
}

void TZelvarConnect::SetUseTls(bool Value) {
  if (Value == FSocket->Tls()) return;
  if (FActive) {
    PropertyChangeAlert("UseTls");
    return;
  }
  FSocket->SetTls(Value);
}

void TZelvarConnect::SetTlsCaFile(const std::string& Value) {
  if (Value == FSocket->TlsCaFile()) return;
  if (FActive) {
    PropertyChangeAlert("TlsCaFile");
    return;
  }
  FSocket->SetTlsCaFile(Value);
}

void TZelvarConnect::SetTimeOut(int Minutes) {
  if (Minutes < 1) return;
  FTimeOut = std::min(Minutes, 100) * 60000;
  ApplySendTimeOut();
}

void TZelvarConnect::SetTimeOutMilliseconds(int Milliseconds) {
  FTimeOut = std::max(Milliseconds, 1);
  ApplySendTimeOut();
}

void TZelvarConnect::ApplySendTimeOut() {
  // TimeOut bounds each wait on the socket, in either direction: a wait that ends without
  // bytes is simply followed by the next one while the connection is up, and a server that
  // stops reading cannot hold a send longer than one wait.
  FSocket->SetWaitLimit(FTimeOut);
}

void TZelvarConnect::SetActive(bool Value) {
  if (Value == FActive) return;
  if (FConnectType == cntZelvarMono) {
    if (Value)
      OpenMono();
    else
      CloseMono();
    return;
  }
  if (Value)
    OpenTcp();
  else
    CloseTcp();
}

void TZelvarConnect::SetNotifierHook(TSocketNotifierHook* Hook) {
  FSocket->SetNotifierHook(Hook);
  if (FSocket->Active()) FSocket->SetNotifications(FBlockCount == 0);
}

// ---- Session -----------------------------------------------------------------------------

void TZelvarConnect::OpenTcp() {
  if (OnBeginConnect) OnBeginConnect(*this);
  try {
    OpenSession();
  } catch (...) {
    FActive = FSocket->Connected() && FActive;
    if (OnEndConnect) OnEndConnect(*this, FActive);
    throw;
  }
  FActive = FSocket->Connected();
  if (OnEndConnect) OnEndConnect(*this, FActive);
  DrainIdleUnits();
}

void TZelvarConnect::CloseTcp() {
  Quit();
  FRequest.clear();
  FReply.clear();
  FSocket->Close();
  FBuffer.Clear();
  FActive = false;
}

void TZelvarConnect::Quit() {
  SetBlocked(true);
  FSocket->Close();
  FActive = false;
  SetBlocked(false);
}

void TZelvarConnect::OpenSession() {
  SetBlocked(true);
  try {
    FJobId.clear();
    FMError.clear();
    InitSocket();
    if (FAuthorization.Active) {
      TMList List;
      FRequest = CountedRequest("MR:cr:" + FNameSpace + ":",
                                List.lb({FAuthorization.UserName, FAuthorization.Password,
                                         FAuthorization.Application}));
    } else {
      FRequest.clear();
    }
    HandleOpenSession();
    // The request may carry the password: keep it no longer than needed.
    std::fill(FRequest.begin(), FRequest.end(), '\0');
    FRequest.clear();
  } catch (...) {
    std::fill(FRequest.begin(), FRequest.end(), '\0');
    FRequest.clear();
    SetBlocked(false);
    throw;
  }
  SetBlocked(false);
}

void TZelvarConnect::InitSocket() {
  FSocket->Close();
  FSocket->SetRemotePort(std::to_string(FServerPort));
  FSocket->SetRemoteHost(!FHost.empty() || FServerAddress.empty() ? FHost : FServerAddress);
  FSocket->SetBlockMode(bmBlocking);
  FSocket->SetConnectTimeOut(FTimeOut);
  FBuffer.Clear();
  FReply.clear();
  FSocket->Open();
}

void TZelvarConnect::HandleOpenSession() {
  FReply.clear();
  SysPost();
  SysGet();
  std::string Reply = FReply;
  const std::size_t Lt = Reply.find('<');
  if (Lt != std::string::npos && Lt > 0) Reply.erase(0, Lt);
  const std::string Text = Reply.empty() ? std::string() : Reply.substr(0, Reply.size() - 1);
  const TMPiece Pieces(Text, ':');
  if (Pieces.PieceCount() == 1) {
    // A refused or unreadable greeting: the socket closes before the error is raised, so that
    // nothing is left half open whichever way the error is reported.
    FSocket->Close();
    FActive = false;
    bool Matched = false;
    for (const TGreetingRefusal& Row : kGreetingRefusals) {
      if (Reply.compare(0, Row.Marker.size(), Row.Marker) == 0) {
        Matched = true;
        FMError = std::string(Row.Marker);
        HandleError(Row.Code);
      }
    }
    if (!Matched) {
      FMError = "Unknown format of received data.";
      HandleError(ceBadFormat);
    }
    return;
  }
  if (Pieces.PieceCount() == 2 && Pieces.GetPiece(0) == kMarkerOk) {
    FSessionKey = Pieces.GetPiece(1);
    FCurrentPort = TIpSocket::LookupPort(FSocket->RemotePort());
    FActive = FSocket->Connected();
    return;
  }
  if (Pieces.PieceCount() == 3 && Pieces.GetPiece(0) == kMarkerConnect) {
    FSocket->Close();
    const std::string Port = Pieces.GetPiece(1);
    FCurrentPort = TIpSocket::LookupPort(Port);
    FSocket->SetRemotePort(Port);
    FSessionKey = Pieces.GetPiece(2);
    FBuffer.Clear();
    FSocket->Open();
    FActive = FSocket->Connected();
    Logon();
    return;
  }
  FSocket->Close();
  FActive = false;
}

void TZelvarConnect::Logon() {
  if (!FActive) return;
  FActive = false;
  FRequest = LogonRequest(FSessionKey);
  SysPost();
  SysGet();
  const std::string_view Marker = UnitMarker(HeaderOf(FReply));
  if (Marker == kMarkerOk) {
    const std::size_t Colon = FReply.find(':');
    FJobId = Colon == std::string::npos ? FReply : FReply.substr(Colon + 1);
    FActive = FSocket->Connected();
    if (FActive) SetIPAddress();
    return;
  }
  // A refused logon leaves no open socket behind that could pass for a session.
  FSocket->Close();
  FActive = false;
  HandleError(Marker == kMarkerInvalidType ? ceBadFormat : ceInvalidType);
}

void TZelvarConnect::SetIPAddress() {
  if (!CheckConnect()) return;
  SetBlocked(true);
  try {
    FRequest = CountedRequest("si:", ListOfOne(GetClientIP()));
    PostGet();
  } catch (...) {
    SetBlocked(false);
    throw;
  }
  SetBlocked(false);
}

std::string TZelvarConnect::GetClientIP() {
  std::string Address = TIpSocket::LocalHostAddr();
  if (Address.empty() && FSocket->Connected()) {
    // A host name that does not resolve: the address this connection goes out from.
    sockaddr_in Local{};
    socklen_t Length = sizeof Local;
    char Text[INET_ADDRSTRLEN] = {};
    if (::getsockname(FSocket->Handle(), reinterpret_cast<sockaddr*>(&Local), &Length) == 0 &&
        ::inet_ntop(AF_INET, &Local.sin_addr, Text, sizeof Text))
      Address = Text;
  }
  return Address;
}

bool TZelvarConnect::CheckConnect() {
  if (FActive) return true;
  HandleError(ceNotConnected);
  return false;
}

void TZelvarConnect::SetBlocked(bool Flag) {
  if (Flag) {
    // One request at a time on the one connection: a second one started from a handler of
    // the wait would read the first one's reply as its own.
    if (FInWaitHandler > 0)
      throw std::logic_error("A request to the server was started while another one waits for its answer.");
    if (FBlockCount == 0) {
      FCommandStart = std::chrono::steady_clock::now();
      FAbandonWait = false;
      FWaitNotified = false;
    }
    ++FBlockCount;
  } else if (FBlockCount > 0) {
    --FBlockCount;
    if (FBlockCount == 0 && FWaitNotified) {
      FWaitNotified = false;
      try {
        if (OnWaitEnd) OnWaitEnd(*this);
      } catch (...) {
      }
    }
  }
  // The descriptor stays in blocking I/O: requests wait on it with the TimeOut bound, and
  // between requests the notification reads only what is queued. So only the notifications
  // follow the counter, which costs no system call per command.
  try {
    FSocket->SetNotifications(FBlockCount == 0);
  } catch (...) {
  }
}

void TZelvarConnect::HandleError(TConnectError Code) {
  if (FErrorHandler == htException) throw EMConnectError(Code);
  if (OnConnectError) OnConnectError(*this, Code);
}

void TZelvarConnect::SocketError(int Code) {
  FSocket->Close();
  FActive = false;
  FBuffer.Clear();
  throw ESocketError(Code, SocketErrorProc(Code));
}

void TZelvarConnect::LostConnection() {
  CloseTcp();
  FLastMarker.clear();
}

void TZelvarConnect::FramingFault() {
  // The stream cannot be framed any more: whatever follows would be read as garbage.
  LostConnection();
  HandleError(ceBadFormat);
}

// ---- Framing and the reply loop -----------------------------------------------------------

std::string TZelvarConnect::ServerText() const {
  const std::string& Server = !FHost.empty() || FServerAddress.empty() ? FHost : FServerAddress;
  return Server + ":" + std::to_string(FServerPort);
}

int TZelvarConnect::CommandElapsedMs() const {
  const auto Elapsed = std::chrono::steady_clock::now() - FCommandStart;
  return static_cast<int>(std::min<long long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Elapsed).count(), 1LL << 30));
}

void TZelvarConnect::AwaitSocket(bool ForWrite) {
  // Without a wait handler and a time-out the transfer itself blocks, as it always did: the
  // command line and the benchmarks pay nothing for this.
  if (!OnWaiting && FRequestTimeOut <= 0) return;
  const int Fd = FSocket->Handle();
  if (Fd < 0) return;
  // Bytes TLS has already decrypted are ready without the descriptor showing anything.
  if (!ForWrite && FSocket->Pending()) return;
  for (;;) {
    int Slice = kWaitSliceMs;
    if (FRequestTimeOut > 0) {
      const int Left = FRequestTimeOut - CommandElapsedMs();
      if (Left <= 0) GiveUpWait(false);
      Slice = std::min(Slice, Left);
    }
    pollfd P{Fd, static_cast<short>(ForWrite ? POLLOUT : POLLIN), 0};
    int Ready;
    do {
      Ready = ::poll(&P, 1, Slice);
    } while (Ready < 0 && errno == EINTR);
    // Ready, closed or failed: the transfer that follows finds out which.
    if (Ready != 0) return;
    if (FAbandonWait) GiveUpWait(true);
    if (OnWaiting) NotifyWaiting();
    if (FAbandonWait) GiveUpWait(true);
  }
}

void TZelvarConnect::NotifyWaiting() {
  FWaitNotified = true;
  ++FInWaitHandler;
  try {
    OnWaiting(*this, CommandElapsedMs());
  } catch (...) {
    --FInWaitHandler;
    throw;
  }
  --FInWaitHandler;
}

void TZelvarConnect::GiveUpWait(bool Abandoned) {
  FAbandonWait = false;
  const std::string Where = ServerText();
  const int Seconds = (FRequestTimeOut + 999) / 1000;
  // Whatever the server still sends would be taken for the reply of the next request: the
  // session cannot go on.
  LostConnection();
  if (Abandoned)
    throw ERequestAbandoned(ERequestAbandoned::raDisconnected,
                            "Disconnected from the server at " + Where + " while waiting for its answer.");
  throw ERequestAbandoned(ERequestAbandoned::raTimedOut,
                          "The server at " + Where + " did not answer within " + std::to_string(Seconds) +
                              (Seconds == 1 ? " second" : " seconds") + ": the session was closed.");
}

int TZelvarConnect::Send(const char* Buffer, int Count) {
  if (!FSocket->Active()) {
    FBuffer.Clear();
    FSocket->Open();
  }
  if (!FSocket->Active() || !FSocket->Connected()) {
    HandleError(ceSocketNotConnected);
    return 0;
  }
  int Sent = 0;
  while (Sent < Count) {
    AwaitSocket(true);
    const int Result = FSocket->SendBuf(Buffer + Sent, Count - Sent);
    if (Result <= 0) {
      // Failures were raised by the error handler; nothing sent at all is a stalled socket.
      HandleError(ceDataNotSended);
      return Sent;
    }
    Sent += Result;
  }
  return Count;
}

void TZelvarConnect::SysPost() { Send(FRequest.data(), static_cast<int>(FRequest.size())); }

bool TZelvarConnect::TryBuffer() {
  switch (FBuffer.TryBuffer(FReply)) {
    case cutUnit: return true;
    case cutBadFormat:
      FramingFault();
      FReply.clear();
      return true;
    default: return false;
  }
}

void TZelvarConnect::SysGet() {
  FReply.clear();
  FBuffer.BeginUnit();
  if (TryBuffer()) return;
  for (;;) {
    if (!FSocket->Active() || !FSocket->Connected()) {
      LostConnection();
      FReply.clear();
      return;
    }
    if (FBuffer.FreeRoom() > 0) {
      char* Room = FBuffer.FreeSpace();
      AwaitSocket(false);
      const int Received = FSocket->ReceiveWait(Room, FBuffer.FreeRoom());
      if (Received == TBaseSocket::kTimedOut) continue;  // the next wait
      if (Received <= 0) {
        LostConnection();
        FReply.clear();
        return;
      }
      FBuffer.Commit(Received);
    }
    if (TryBuffer()) return;
  }
}

void TZelvarConnect::PostGet() {
  SysPost();
  bool Continue = true;
  int ChunkCount = 0;
  std::string LastChunk;
  for (;;) {
    SysGet();
    if (FReply.size() == 1 && FReply[0] == '\0') continue;
    const std::string_view Marker = UnitMarker(HeaderOf(FReply));
    FLastMarker.assign(Marker);
    if (HandleSideUnit(Marker)) continue;
    if (Marker == kMarkerOk) {
      FReply = std::move(LastChunk);
      return;
    }
    if (Marker == kMarkerGoOn) {
      if (ChunkCount > 0 && OnGroupRead && !LastChunk.empty()) {
        OnGroupRead(*this, LastChunk, Continue);
        if (!Continue) return;
      }
      LastChunk = PayloadOf(FReply);
      ++ChunkCount;
      continue;
    }
    return;
  }
}

bool TZelvarConnect::HandleSideUnit(std::string_view Marker) {
  if (Marker == kMarkerTerminal) {
    if (OnTerminalOutput) OnTerminalOutput(*this, PayloadOf(FReply));
    return true;
  }
  if (Marker == kMarkerCallback) {
    std::string Result;
    if (OnCallback) OnCallback(*this, PayloadOf(FReply), Result);
    FRequest = CommandRequest('c', Result);
    SysPost();
    return true;
  }
  return false;
}

// ---- Data commands -----------------------------------------------------------------------

template <class F>
std::string TZelvarConnect::Command(F&& Body) {
  SetBlocked(true);
  try {
    FReply.clear();
    Body();
  } catch (...) {
    SetBlocked(false);
    throw;
  }
  SetBlocked(false);
  std::string Result = std::move(FReply);
  FReply.clear();
  DrainIdleUnits();
  return Result;
}

std::string TZelvarConnect::RunCommand(std::string Request) {
  return Command([&] {
    FRequest = std::move(Request);
    PostGet();
  });
}

void TZelvarConnect::DrainIdleUnits() {
  // Units the server sent unasked may have arrived with the end of a reply: they were read
  // with it, so no notification will announce them. Handle them now, as a notification would.
  // A reading stopped by a handler leaves the rest of its reply, which is not idle traffic.
  if (FBlockCount != 0 || !FActive || FLastMarker == kMarkerGoOn) return;
  // With TLS, units that came in the same record as the reply's end wait decrypted in the
  // TLS session, where no notification will announce them either.
  if (FSocket->Pending()) {
    const std::string Bytes = FSocket->ReceiveText();
    if (!Bytes.empty()) {
      try {
        ServerEventHandler(Bytes.data(), Bytes.size());
      } catch (const std::exception& Error) {
        if (OnIdleException) OnIdleException(Error);
      }
      return;
    }
  }
  if (FBuffer.Length() == 0) return;
  try {
    ProcessIdleUnits();
  } catch (const std::exception& Error) {
    if (OnIdleException) OnIdleException(Error);
  }
}

std::string TZelvarConnect::Read(const std::string& Expression) {
  if (!CheckConnect()) return {};
  if (FConnectType == cntZelvarMono) return MonoCommand('r', Expression, {});
  return RunCommand(CommandRequest('r', Expression));
}

std::string TZelvarConnect::Write(const std::string& Name, const std::string& Value) {
  if (!CheckConnect()) return {};
  if (FConnectType == cntZelvarMono) return MonoCommand('w', Name, Value);
  return RunCommand(WriteRequest(Name, Value));
}

void TZelvarConnect::WriteMany(const std::string& Name, const std::vector<std::string>& Values,
                               std::size_t Window) {
  WriteManyAt(Values.size(), Window, [&](std::size_t I) {
    return std::pair<const std::string&, const std::string&>(Name, Values[I]);
  });
}

void TZelvarConnect::WriteMany(const std::vector<std::pair<std::string, std::string>>& NameValues,
                               std::size_t Window) {
  WriteManyAt(NameValues.size(), Window, [&](std::size_t I) {
    return std::pair<const std::string&, const std::string&>(NameValues[I].first, NameValues[I].second);
  });
}

void TZelvarConnect::WriteManyAt(std::size_t Count, std::size_t Window, const TNameValueAt& At) {
  if (!CheckConnect()) return;
  if (FConnectType == cntZelvarMono) {
    for (std::size_t I = 0; I < Count; ++I) {
      const auto [Name, Value] = At(I);
      MonoCommand('w', Name, Value);
    }
    return;
  }
  Window = std::max<std::size_t>(Window, 1);
  SetBlocked(true);
  try {
    for (std::size_t First = 0; First < Count && FActive; First += Window) {
      const std::size_t Last = std::min(Count, First + Window);
      FRequest.clear();
      for (std::size_t I = First; I < Last; ++I) {
        const auto [Name, Value] = At(I);
        FRequest += WriteRequest(Name, Value);
      }
      SysPost();
      // Each request's reply ends with one unit that is not a chunk, terminal text or callback.
      for (std::size_t I = First; I < Last && FActive; ++I) {
        for (;;) {
          SysGet();
          if (FReply.empty()) break;  // lost: SysGet has deactivated the component
          if (FReply.size() == 1 && FReply[0] == '\0') continue;
          const std::string_view Marker = UnitMarker(HeaderOf(FReply));
          FLastMarker.assign(Marker);
          if (Marker == kMarkerGoOn || HandleSideUnit(Marker)) continue;
          break;
        }
      }
    }
  } catch (...) {
    SetBlocked(false);
    throw;
  }
  SetBlocked(false);
  FReply.clear();
}

std::string TZelvarConnect::Execute(const std::string& CommandLine) {
  if (!CheckConnect()) return {};
  if (FConnectType == cntZelvarMono) return MonoCommand('x', CommandLine, {});
  std::string Result = RunCommand(CommandRequest('x', CommandLine));
  if (OnGroupRead && !Result.empty()) {
    bool Continue = true;
    OnGroupRead(*this, Result, Continue);
  }
  FReply.clear();
  return Result;
}

std::string TZelvarConnect::Kill(const std::string& Reference) {
  if (!CheckConnect()) return {};
  if (FConnectType == cntZelvarMono) return MonoCommand('k', Reference, {});
  return RunCommand(CommandRequest('k', Reference));
}

std::string TZelvarConnect::ExecuteTerminal(const std::string& CommandLine) {
  if (!CheckConnect()) return {};
  if (FConnectType == cntZelvarMono) return MonoCommand('t', CommandLine, {});
  return Command([&] {
    FRequest = CommandRequest('t', CommandLine);
    SysPost();
    if (ReadTerminalStream()) {
      SysGet();
      FLastMarker.assign(UnitMarker(HeaderOf(FReply)));
    } else {
      FReply.clear();
    }
  });
}

void TZelvarConnect::ExecuteTerminalMany(const std::function<bool(std::string& CommandLine)>& Next,
                                         std::size_t Window,
                                         const std::function<bool(const std::string& Closing)>& Done) {
  if (!CheckConnect()) return;
  std::string CommandLine;
  if (FConnectType == cntZelvarMono) {
    while (Next(CommandLine))
      if (!Done(MonoCommand('t', CommandLine, {}))) break;
    return;
  }
  Window = std::max<std::size_t>(Window, 1);
  SetBlocked(true);
  try {
    std::size_t InFlight = 0;
    bool More = true;
    // Tops the requests in flight up to Window, in one send.
    auto Fill = [&] {
      FRequest.clear();
      while (More && InFlight < Window) {
        if (!Next(CommandLine)) {
          More = false;
          break;
        }
        FRequest += CommandRequest('t', CommandLine);
        ++InFlight;
      }
      if (!FRequest.empty()) SysPost();
    };
    Fill();
    while (InFlight > 0 && FActive) {
      FReply.clear();
      if (!ReadTerminalStream()) break;  // lost: the component is inactive
      SysGet();
      if (FReply.empty()) break;
      FLastMarker.assign(UnitMarker(HeaderOf(FReply)));
      --InFlight;
      if (!Done(FReply)) More = false;
      Fill();
    }
  } catch (...) {
    SetBlocked(false);
    throw;
  }
  SetBlocked(false);
  FReply.clear();
  DrainIdleUnits();
}

void TZelvarConnect::DeliverTerminal(const char* Data, std::size_t Count) {
  if (Count > 0 && OnTerminalOutput) OnTerminalOutput(*this, std::string(Data, Count));
}

bool TZelvarConnect::ReadTerminalStream() {
  // The stream is read in blocks of 2048 bytes, and never a byte past its closing zero byte:
  // the closing unit after it is read by the unit cutter like any other.
  char Block[kTerminalBlockSize];
  std::size_t Fill = 0;
  auto Flush = [&] {
    DeliverTerminal(Block, Fill);
    Fill = 0;
  };
  for (;;) {
    const std::size_t Room = kTerminalBlockSize - Fill;
    if (FBuffer.Length() > 0) {  // bytes that arrived ahead of the stream's reading
      const std::string_view Buffered = FBuffer.Bytes();
      const std::size_t Take = std::min(Room, Buffered.size());
      const std::size_t Zero = Buffered.substr(0, Take).find('\0');
      if (Zero != std::string_view::npos) {
        std::memcpy(Block + Fill, Buffered.data(), Zero);
        Fill += Zero;
        FBuffer.Consume(static_cast<int>(Zero) + 1);
        Flush();
        return true;
      }
      std::memcpy(Block + Fill, Buffered.data(), Take);
      Fill += Take;
      FBuffer.Consume(static_cast<int>(Take));
      if (Fill == kTerminalBlockSize) Flush();
      continue;
    }
    if (!FSocket->Active() || !FSocket->Connected()) {
      Flush();
      LostConnection();
      return false;
    }
    AwaitSocket(false);
    const int Peeked = FSocket->ReceiveWait(Block + Fill, static_cast<int>(Room), MSG_PEEK);
    if (Peeked == TBaseSocket::kTimedOut) continue;  // the next wait
    if (Peeked <= 0) {
      Flush();
      LostConnection();
      return false;
    }
    const char* Zero = static_cast<const char*>(std::memchr(Block + Fill, '\0', static_cast<std::size_t>(Peeked)));
    const int Take = Zero ? static_cast<int>(Zero - (Block + Fill)) + 1 : Peeked;
    const int Received = FSocket->ReceiveBuf(Block + Fill, Take);
    if (Received <= 0) {
      Flush();
      LostConnection();
      return false;
    }
    if (Zero && Received == Take) {
      Fill += static_cast<std::size_t>(Take - 1);
      Flush();
      return true;
    }
    Fill += static_cast<std::size_t>(Received);
    if (Fill == kTerminalBlockSize) Flush();
  }
}

void TZelvarConnect::ReadParam() {
  std::string Text;
  for (const std::string& Line : FQuery) Text += Line + "\r\n";
  FQueryResult = SplitLines(Read(Text));
}

void TZelvarConnect::ExecuteParam() {
  std::string Text;
  for (const std::string& Line : FQuery) Text += Line + "\r\n";
  FQueryResult = SplitLines(Execute(Text));
}

void TZelvarConnect::KillParam() {
  std::string Text;
  for (const std::string& Line : FQuery) Text += Line + "\r\n";
  FQueryResult = SplitLines(Kill(Text));
}

std::string TZelvarConnect::GroupRead(const std::string& Reference) {
  if (!CheckConnect()) return {};
  return RunCommand(CountedRequest("fl:", ListOfOne(Reference)));
}

void TZelvarConnect::CancelGroupRead() {
  // A second connection to the greeting port carries the cancel; the session socket and the
  // session's state stay as they are whatever happens to it.
  TTcpClient Second;
  Second.SetRemotePort(std::to_string(FServerPort));
  Second.SetRemoteHost(!FHost.empty() || FServerAddress.empty() ? FHost : FServerAddress);
  Second.SetBlockMode(bmBlocking);
  Second.SetConnectTimeOut(FTimeOut);
  Second.SetTls(FSocket->Tls());
  Second.SetTlsCaFile(FSocket->TlsCaFile());
  Second.OnError = [](TBaseSocket& Socket, int Code) {
    Socket.Close();
    throw ESocketError(Code, SocketErrorProc(Code));
  };
  Second.Open();
  if (!Second.Connected()) {
    HandleError(ceSocketNotConnected);
    return;
  }
  const std::string Request = JobRequest("MR:bfl:", FJobId);
  for (std::size_t Sent = 0; Sent < Request.size();) {
    const int Result = Second.SendBuf(Request.data() + Sent, static_cast<int>(Request.size() - Sent));
    if (Result <= 0) break;
    Sent += static_cast<std::size_t>(Result);
  }
}

// ---- BLOBs, messages, sessions -----------------------------------------------------------

std::string TZelvarConnect::LockVariable() const {
  std::string Job = FJobId;
  if (!Job.empty() && Job.back() == '\0') Job.pop_back();
  return "LockResult(\"" + Quoted(Job) + "\")";
}

int TZelvarConnect::LockedBlobOperation(int Id, bool UseWrite, const std::function<void()>& Body) {
  const std::string Reference = "^BLOB(" + std::to_string(Id) + ")";
  const std::string Lock = LockVariable();
  int Result = -1;
  const auto Release = [&] {
    Kill(Lock);
    Execute("l -" + Reference);
  };
  SetBlocked(true);
  try {
    if (UseWrite)
      Write(Lock, "0");
    else
      Execute("s " + Lock + "=0");
    Execute("l +" + Reference + ":10 e  s " + Lock + "=-1");
    if (IntegerOf(Read(Lock), 0) != -1) {
      Body();
      Result = Id;
    }
  } catch (...) {
    // Release what can still be released; the first failure is the one to report.
    try {
      Release();
    } catch (...) {
    }
    SetBlocked(false);
    throw;
  }
  try {
    Release();
  } catch (...) {
    SetBlocked(false);
    throw;
  }
  SetBlocked(false);
  return Result;
}

int TZelvarConnect::CreateBLOB(const std::string& Name) {
  return static_cast<int>(IntegerOf(Read("$$CreateBLOB(\"" + Quoted(Name) + "\")"), 0));
}

int TZelvarConnect::DeleteBLOB(int Id) {
  return LockedBlobOperation(Id, false, [&] { Execute("d DeleteBLOB(" + std::to_string(Id) + ")"); });
}

int TZelvarConnect::ReadUncompressedBLOB(int Id, std::iostream& Stream) {
  return LockedBlobOperation(Id, true, [&] {
    const std::string Ids = std::to_string(Id);
    const TMPiece Header(Read("^BLOB(" + Ids + ")"), '~');
    const long long Count = IntegerOf(Header.GetPiece(1), 0);
    Stream.clear();
    Stream.seekp(0);
    for (long long N = 1; N <= Count; ++N) {
      const std::string Block = Read("^BLOB(" + Ids + "," + std::to_string(N) + ")");
      Stream.write(Block.data(), static_cast<std::streamsize>(Block.size()));
    }
    Stream.seekg(0);
    Stream.seekp(0);
    std::iostream* Current = &Stream;
    if (OnBlobRead) OnBlobRead(*this, Current);
    if (Current) {
      Current->clear();
      Current->seekg(0);
      Current->seekp(0);
    }
  });
}

int TZelvarConnect::WriteUncompressedBLOB(int Id, std::iostream& Stream) {
  return LockedBlobOperation(Id, true, [&] {
    const std::string Ids = std::to_string(Id);
    std::iostream* Current = &Stream;
    Current->clear();
    Current->seekg(0);
    if (OnBlobWrite) OnBlobWrite(*this, Current);
    Execute("d ClearBLOB(" + Ids + ",0)");
    if (!Current) return;
    Current->clear();
    Current->seekg(0);
    char Block[kBlobBlockSize];
    for (;;) {
      Current->read(Block, kBlobBlockSize);
      const std::streamsize Got = Current->gcount();
      if (Got <= 0) break;
      Execute("d AddBLOBBlock(" + Ids + ",\"" + Quoted(std::string_view(Block, static_cast<std::size_t>(Got))) + "\")");
      if (Got < kBlobBlockSize) break;
    }
    Current->clear();
    Current->seekg(0);
    Current->seekp(0);
  });
}

void TZelvarConnect::SubscribeEvent(const std::string& EventName, bool Flag) {
  Execute("d SubsMsgs(\"" + Quoted(EventName) + "\",1," + (Flag ? "1" : "0") + ",\"OnMsgCallBack\")");
}

void TZelvarConnect::UnsubscribeEvent(const std::string& EventName) {
  Execute("d SubsMsgs(\"" + Quoted(EventName) + "\",0,0,\"OnMsgCallBack\")");
}

bool TZelvarConnect::SessionStore() {
  bool Stored = false;
  SetBlocked(true);
  try {
    if (FStoreSession && FActive && !FJobId.empty()) {
      Send("st", 2);
      FSocket->Close();
      FBuffer.Clear();
      FActive = false;
      Stored = true;
    }
  } catch (...) {
    SetBlocked(false);
    throw;
  }
  SetBlocked(false);
  return Stored;
}

bool TZelvarConnect::SessionOpen() {
  SetBlocked(true);
  try {
    FRequest = JobRequest("MR:op:", FJobId);
    HandleOpenSession();
  } catch (...) {
    SetBlocked(false);
    throw;
  }
  SetBlocked(false);
  DrainIdleUnits();
  return true;
}

void TZelvarConnect::SocketReadHandler() {
  const std::string Bytes = FSocket->ReceiveText();
  if (!Bytes.empty()) ServerEventHandler(Bytes.data(), Bytes.size());
}

void TZelvarConnect::ServerEventHandler(const char* Data, std::size_t Count) {
  std::size_t Offset = 0;
  do {
    int Appended = 0;
    if (Offset < Count) {
      Appended = FBuffer.Append(Data + Offset, static_cast<int>(std::min<std::size_t>(Count - Offset, kReceiveBufferSize)));
      Offset += static_cast<std::size_t>(Appended);
    }
    ProcessIdleUnits();
    // A full buffer that no unit can be cut from never will be: drop it rather than stall.
    if (Appended == 0 && Offset < Count && FBuffer.FreeRoom() == 0) FBuffer.Clear();
  } while (Offset < Count);
}

void TZelvarConnect::ProcessIdleUnits() {
  // Every whole unit is taken out of the buffer before any handler runs: a handler may run a
  // command, which must find only its own reply in the buffer.
  std::vector<TReplyBuffer::TIdleUnit> Units;
  for (;;) {
    TReplyBuffer::TIdleUnit Unit;
    const TCutResult Result = FBuffer.TryIdleUnit(Unit);
    if (Result == cutNeedMore) break;
    if (Result == cutUnit) Units.push_back(std::move(Unit));
  }
  // One unit's failure (a handler's exception, an identifier that is no number) does not
  // stop the units after it; the first failure is raised at the end.
  std::exception_ptr Failure;
  for (const TReplyBuffer::TIdleUnit& Unit : Units) {
    try {
      std::string Result;
      if (Unit.Marker == kMarkerCallback) {
        if (OnCallback) OnCallback(*this, Unit.Payload, Result);
      } else if (Unit.Marker == kMarkerOnMsgCallback) {
        TMList List;
        List.SetAllList(Unit.Payload);
        if (OnServerEvent) OnServerEvent(*this, List.GetList(1), List.GetList(2));
      } else {
        continue;
      }
      long long Id;
      if (!ParseInteger(Unit.Identifier, Id))
        throw std::invalid_argument("'" + Unit.Identifier + "' is not a valid integer value.");
      // Answers go only to a live session; there is nobody to answer otherwise.
      if (Id >= 1 && FActive) {
        SetBlocked(true);
        try {
          const std::string Answer = IdleCallbackAnswer(Unit.Identifier, Result);
          Send(Answer.data(), static_cast<int>(Answer.size()));
        } catch (...) {
          SetBlocked(false);
          throw;
        }
        SetBlocked(false);
      }
    } catch (...) {
      if (!Failure) Failure = std::current_exception();
    }
  }
  if (Failure) std::rethrow_exception(Failure);
}

// ---- In-process machine ------------------------------------------------------------------

void TZelvarConnect::OpenMono() {
  auto Machine = std::make_unique<TMonoMachine>();
  Machine->Load(FMonoCandidates.empty() ? TMonoMachine::DefaultLibraryCandidates() : FMonoCandidates);
  ZelvarMonoSettings& Settings = *FMonoSettings;
  std::memset(&Settings, 0, sizeof Settings);
  Settings.Size = sizeof Settings;
  Settings.Version = ZELVAR_MONO_SETTINGS_VERSION;
  Machine->GetDefaultSettings(Settings);
  auto Copy = [](char* Target, std::size_t Size, const std::string& Value, const char* What) {
    if (Value.empty()) return;
    if (Value.size() >= Size || Value.find('\0') != std::string::npos)
      throw std::invalid_argument(std::string(What) + " is too long for the in-process machine.");
    std::memcpy(Target, Value.c_str(), Value.size() + 1);
  };
  Copy(Settings.NameSpace, sizeof Settings.NameSpace, FNameSpace, "The namespace");
  Copy(Settings.DataDirectory, sizeof Settings.DataDirectory, FMonoDataDirectory, "The data directory");
  Settings.WriteText = &TMonoOutput::Text;
  Settings.WriteChar = &TMonoOutput::Char;
  Settings.WriteNewLine = &TMonoOutput::NewLine;
  Settings.WriteTab = &TMonoOutput::Tab;
  Settings.CheckBreak = &TMonoOutput::Break;
  Machine->Create(Settings);
  FMono = std::move(Machine);
  FActive = true;
}

void TZelvarConnect::CloseMono() {
  if (FMono) FMono->Unload();
  FMono.reset();
  FActive = false;
}

void TZelvarConnect::RethrowMonoFailure() {
  if (!FMonoFailure) return;
  std::exception_ptr Failure = FMonoFailure;
  FMonoFailure = nullptr;
  std::rethrow_exception(Failure);
}

std::string TZelvarConnect::MonoCommand(char Kind, const std::string& First, const std::string& Second) {
  if (!FMono) {
    HandleError(ceNotConnected);
    return {};
  }
  FMonoFailure = nullptr;
  std::string Result;
  switch (Kind) {
    case 'r': Result = FMono->Evaluate(First); break;
    case 'w':
      FMono->SetParameter("%1", First);
      FMono->SetParameter("%2", Second);
      Result = FMono->Execute("s @%1=%2");
      break;
    case 'k':
      FMono->SetParameter("%1", First);
      Result = FMono->Execute("k @%1");
      break;
    default: Result = FMono->Execute(First); break;
  }
  RethrowMonoFailure();
  return Result;
}

}  // namespace orvane::connection
