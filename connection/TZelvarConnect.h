#pragma once
// The one connection through which the programs reach an M server: a TCP session (greeting,
// optional redirect to a job port, logon) over which framed text requests and chunked replies
// are exchanged, or, with ConnectType cntZelvarMono, an M machine loaded into the process.
//
// Every command is a blocking request and reply on the calling thread. While a command runs
// the socket blocks and no notification interferes; between commands it is non-blocking and
// the notifier hook reports bytes the server sends unasked, which ServerEventHandler handles.
//
// Errors: protocol and session errors raise EMConnectError (or call OnConnectError when
// ErrorHandler is htEvent); socket failures close the socket, deactivate the component and
// raise ESocketError. A failed M command raises nothing: its reply text is the result. A
// connection lost while a reply is awaited ends the command with an empty result and leaves
// the component inactive.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connection/EMConnectError.h"
#include "connection/ESocketError.h"
#include "connection/TMAuthorization.h"
#include "connection/TReplyBuffer.h"
#include "connection/TTcpClient.h"
#include "server/mono/ZelvarMonoApi.h"

namespace orvane::connection {

class TMonoMachine;
class TZelvarConnect;

// The order matters: these are stored as numbers.
enum TConnectType { cntZelvar, cntZelvarMono };
enum TErrorHandler { htException, htEvent };

using TNotifyEvent = std::function<void(TZelvarConnect& Sender)>;
using TMTerminalEvent = std::function<void(TZelvarConnect& Sender, const std::string& Value)>;
using TMConnectGroupRead =
    std::function<void(TZelvarConnect& Sender, const std::string& Value, bool& Continue)>;
using TMConnectEvent = std::function<void(TZelvarConnect& Sender, bool Connected)>;
using TConnectErrorEvent = std::function<void(TZelvarConnect& Sender, TConnectError Error)>;
// The handler may point Stream at another stream for the rest of the operation.
using TBlobReadWriteEvent = std::function<void(TZelvarConnect& Sender, std::iostream*& Stream)>;
using TCallbackCommandEvent = std::function<void(TZelvarConnect& Sender, const std::string& Command,
                                                 std::string& CallBackResult)>;
using TServerEvent = std::function<void(TZelvarConnect& Sender, const std::string& EventName,
                                        const std::string& EventParams)>;

class TZelvarConnect {
 public:
  TZelvarConnect();
  ~TZelvarConnect();
  TZelvarConnect(const TZelvarConnect&) = delete;
  TZelvarConnect& operator=(const TZelvarConnect&) = delete;

  // ---- Properties -------------------------------------------------------------------------
  TConnectType ConnectType() const { return FConnectType; }
  void SetConnectType(TConnectType Value);
  bool StoreSession() const { return FStoreSession; }
  void SetStoreSession(bool Value) { FStoreSession = Value; }
  // A job identifier from logon is held.
  bool ActiveSession() const { return !FJobId.empty(); }
  TErrorHandler ErrorHandler() const { return FErrorHandler; }
  void SetErrorHandler(TErrorHandler Value) { FErrorHandler = Value; }
  // Host, ServerAddress and ServerPort cannot change while Active ("Can't change property.").
  const std::string& ServerAddress() const { return FServerAddress; }
  void SetServerAddress(const std::string& Value);
  const std::string& Host() const { return FHost; }
  void SetHost(const std::string& Value);
  int ServerPort() const { return FServerPort; }
  void SetServerPort(int Value);
  // Named in the session-create request; a change takes effect at the next session open.
  const std::string& NameSpace() const { return FNameSpace; }
  void SetNameSpace(const std::string& Value) { FNameSpace = Value; }
  bool Active() const { return FActive; }
  void SetActive(bool Value);
  // Error text of the last failed session open (the refusing marker, or "Unknown format of
  // received data.").
  const std::string& MError() const { return FMError; }
  // Input and output lines of ReadParam, ExecuteParam, KillParam.
  std::vector<std::string>& Query() { return FQuery; }
  const std::vector<std::string>& QueryResult() const { return FQueryResult; }
  // Milliseconds one wait on the socket may last. Set in minutes: values of 1 or more give
  // min(Value, 100) minutes, values below 1 are ignored.
  int TimeOut() const { return FTimeOut; }
  void SetTimeOut(int Minutes);
  // A finer bound for programs and tests that need one (1 ms at least).
  void SetTimeOutMilliseconds(int Milliseconds);
  TMAuthorization& Authorization() { return FAuthorization; }
  // TLS on every connection to the server (the job port of a redirect and the cancel of a
  // group read included); off by default. Cannot change while Active. TlsCaFile: the
  // authorities to trust instead of the system's (empty: the system's).
  bool UseTls() const { return FSocket->Tls(); }
  void SetUseTls(bool Value);
  const std::string& TlsCaFile() const { return FSocket->TlsCaFile(); }
  void SetTlsCaFile(const std::string& Value);

  // ---- Events (assign just before a command, clear after it) ------------------------------
  TServerEvent OnServerEvent;
  TNotifyEvent OnBeginConnect;
  TMConnectEvent OnEndConnect;
  TMConnectGroupRead OnGroupRead;
  TBlobReadWriteEvent OnBlobRead;
  TBlobReadWriteEvent OnBlobWrite;
  TMTerminalEvent OnTerminalOutput;
  TConnectErrorEvent OnConnectError;
  TCallbackCommandEvent OnCallback;
  // What the handling of unasked server units raises between commands (there is no caller to
  // raise it to). Unassigned, it is dropped.
  std::function<void(const std::exception& Error)> OnIdleException;

  // ---- Waiting for the server --------------------------------------------------------------
  // While a command waits for the server this runs about every 50 ms, with the milliseconds
  // since the command began: the programs keep their windows painted from here and offer to
  // stop waiting (AbandonWait). It must not start another command (that raises logic_error).
  std::function<void(TZelvarConnect& Sender, int ElapsedMs)> OnWaiting;
  // The command that OnWaiting ran for has ended, however it ended.
  TNotifyEvent OnWaitEnd;
  // Gives up the command that waits: the session closes and the command raises
  // ERequestAbandoned (raDisconnected). Meant for OnWaiting and what it runs.
  void AbandonWait() { FAbandonWait = true; }
  // Longest time in milliseconds one command may wait for its reply before the session is
  // closed and the command raises ERequestAbandoned (raTimedOut); 0, the default: no bound,
  // as the protocol blocks by design.
  int RequestTimeOut() const { return FRequestTimeOut; }
  void SetRequestTimeOut(int Milliseconds) { FRequestTimeOut = Milliseconds > 0 ? Milliseconds : 0; }
  // "HOST:PORT" of the server as the user named it.
  std::string ServerText() const;

  // ---- Data commands ----------------------------------------------------------------------
  // The value of an M expression: the payload of the last "<GO ON>" chunk before "<OK>".
  std::string Read(const std::string& Expression);
  std::string Write(const std::string& Name, const std::string& Value);
  // Write(Name, Value) for each value in order, the server receiving exactly those requests,
  // but with up to Window of them in flight instead of one round trip each (a routine's lines).
  // Results are not kept; a lost connection ends it with the component inactive.
  void WriteMany(const std::string& Name, const std::vector<std::string>& Values, std::size_t Window = 64);
  // The same with a name of its own for each value (the nodes of a global import).
  void WriteMany(const std::vector<std::pair<std::string, std::string>>& NameValues, std::size_t Window = 64);
  // With OnGroupRead assigned, every non-empty chunk reaches it once, in order; the handler
  // may stop the reading by setting Continue false.
  std::string Execute(const std::string& CommandLine);
  std::string Kill(const std::string& Reference);
  // The printed output streams to OnTerminalOutput in blocks of 2048 bytes (the last one
  // shorter); the result is the closing unit as received.
  std::string ExecuteTerminal(const std::string& CommandLine);
  // ExecuteTerminal of each command line that Next gives (false: there is none), the server
  // receiving exactly those requests in that order, but with up to Window of them in flight
  // instead of one round trip each (the texts of many routines). The output of each reaches
  // OnTerminalOutput in order, then Done gets its closing unit; when Done returns false no
  // further request is sent, and the replies of those already sent are read to their end
  // (their output still delivered). Next and Done run while replies are pending: they must
  // not send commands of their own. A lost connection ends it with the component inactive.
  void ExecuteTerminalMany(const std::function<bool(std::string& CommandLine)>& Next, std::size_t Window,
                           const std::function<bool(const std::string& Closing)>& Done);
  void ReadParam();
  void ExecuteParam();
  void KillParam();
  std::string GroupRead(const std::string& Reference);
  // Tells the server, over a second connection to ServerPort, to stop a group read.
  void CancelGroupRead();

  // ---- BLOBs in ^BLOB, messages, sessions --------------------------------------------------
  int CreateBLOB(const std::string& Name);
  // Each returns Id, or -1 when the BLOB's lock was not obtained within 10 seconds.
  int DeleteBLOB(int Id);
  int ReadUncompressedBLOB(int Id, std::iostream& Stream);
  int WriteUncompressedBLOB(int Id, std::iostream& Stream);
  int ReadBLOB(int Id, std::iostream& Stream) { return ReadUncompressedBLOB(Id, Stream); }
  int WriteBLOB(int Id, std::iostream& Stream) { return WriteUncompressedBLOB(Id, Stream); }
  void SubscribeEvent(const std::string& EventName, bool Flag);
  void UnsubscribeEvent(const std::string& EventName);
  // Asks the server to keep the session and drops the connection (when StoreSession).
  bool SessionStore();
  // Reopens a stored session.
  bool SessionOpen();
  // The local machine's address, as sent at logon.
  std::string GetClientIP();
  // Handles units the server sent while no command ran: callbacks (answered when their
  // identifier is 1 or more) and "<ONMSGCALLBACK>" messages for OnServerEvent. A unit cut by
  // the end of Data waits for the rest.
  void ServerEventHandler(const char* Data, std::size_t Count);

  // ---- Session and blocking ----------------------------------------------------------------
  // Raises (or reports) ceNotConnected when not Active. False when not Active (with
  // ErrorHandler htEvent the command then returns an empty result without sending anything).
  bool CheckConnect();
  bool GetBlocked() const { return FBlockCount > 0; }
  // Nesting counter, never below 0: above 0 the socket blocks without notifications, at 0 it
  // is non-blocking with notifications.
  void SetBlocked(bool Flag);
  // Closes the socket without telling the server.
  void Quit();
  void HandleError(TConnectError Code);
  void SetNotifierHook(TSocketNotifierHook* Hook);

  // ---- State for callers and tests --------------------------------------------------------
  const std::string& SessionKey() const { return FSessionKey; }
  // As logon returned it, its terminating NUL included.
  const std::string& JobId() const { return FJobId; }
  int CurrentPort() const { return FCurrentPort; }
  // The marker of the unit that ended the last command: "<OK>" for a command that completed,
  // another marker for a reply the component does not interpret (an error the server
  // reported, a refusal), empty when the connection was lost.
  const std::string& LastMarker() const { return FLastMarker; }
  TTcpClient& Socket() { return *FSocket; }
  const TReplyBuffer& ReceiveBuffer() const { return FBuffer; }

  // ---- In-process machine -----------------------------------------------------------------
  // Library files to try instead of the default places (tests; programs leave it empty).
  void SetMonoLibraryCandidates(std::vector<std::string> Files) { FMonoCandidates = std::move(Files); }
  // The machine's data directory; empty keeps the library's default.
  void SetMonoDataDirectory(const std::string& Value) { FMonoDataDirectory = Value; }
  const ZelvarMonoSettings& MonoSettings() const { return *FMonoSettings; }

 protected:
  // Transport primitives of the session.
  void InitSocket();
  void OpenSession();
  void HandleOpenSession();
  void Logon();
  void SetIPAddress();
  int Send(const char* Buffer, int Count);
  void SysPost();
  void SysGet();
  bool TryBuffer();
  void PostGet();
  // A unit inside a reply that is not part of the reply itself: terminal text goes to
  // OnTerminalOutput, a callback is answered at once. False for any other unit.
  bool HandleSideUnit(std::string_view Marker);
  // The pipelined write loop behind both WriteMany overloads; At(I) gives the I-th name and value.
  using TNameValueAt = std::function<std::pair<const std::string&, const std::string&>(std::size_t)>;
  void WriteManyAt(std::size_t Count, std::size_t Window, const TNameValueAt& At);
  void ClearReceive() { FReply.clear(); }

 private:
  friend struct TMonoOutput;

  void PropertyChangeAlert(const char* Name);
  void OpenTcp();
  void CloseTcp();
  void OpenMono();
  void CloseMono();
  void LostConnection();
  void FramingFault();
  void SocketError(int Code);
  void SocketReadHandler();
  void ProcessIdleUnits();
  void DrainIdleUnits();
  // Runs Body, which sends a request and reads its reply into FReply, with the component
  // blocked; returns the reply, after the idle units that came with it are handled.
  template <class F>
  std::string Command(F&& Body);
  std::string RunCommand(std::string Request);
  std::string MonoCommand(char Kind, const std::string& First, const std::string& Second);
  std::string LockVariable() const;
  int LockedBlobOperation(int Id, bool UseWrite, const std::function<void()>& Body);
  bool ReadTerminalStream();
  void DeliverTerminal(const char* Data, std::size_t Count);
  void ApplySendTimeOut();
  void RethrowMonoFailure();
  // Waits until the socket is readable (or writable), running OnWaiting between slices and
  // enforcing the request time-out; returns at once when neither is in use.
  void AwaitSocket(bool ForWrite);
  // Calls OnWaiting (which must be set), marking the wait as shown to the user and counting
  // the handler as running while it does.
  void NotifyWaiting();
  [[noreturn]] void GiveUpWait(bool Abandoned);
  int CommandElapsedMs() const;

  TConnectType FConnectType = cntZelvar;
  bool FStoreSession = false;
  TErrorHandler FErrorHandler = htException;
  std::string FServerAddress;
  std::string FNameSpace = "%SYS";
  std::string FHost;
  int FServerPort = 0;
  bool FActive = false;
  std::string FMError;
  std::vector<std::string> FQuery;
  std::vector<std::string> FQueryResult;
  int FTimeOut = 10000;
  TMAuthorization FAuthorization;

  int FBlockCount = 0;
  std::unique_ptr<TTcpClient> FSocket;
  std::string FSessionKey;
  TReplyBuffer FBuffer;
  int FCurrentPort = 0;
  std::string FJobId;
  std::string FRequest;
  std::string FReply;
  std::string FLastMarker;
  int FRequestTimeOut = 0;
  bool FAbandonWait = false;
  bool FWaitNotified = false;
  int FInWaitHandler = 0;
  std::chrono::steady_clock::time_point FCommandStart;

  std::unique_ptr<TMonoMachine> FMono;
  std::unique_ptr<ZelvarMonoSettings> FMonoSettings;
  std::vector<std::string> FMonoCandidates;
  std::string FMonoDataDirectory;
  // An exception raised by an event handler inside a machine callback: C frames cannot carry
  // it, so it is raised again when the machine call returns.
  std::exception_ptr FMonoFailure;
};

}  // namespace orvane::connection
