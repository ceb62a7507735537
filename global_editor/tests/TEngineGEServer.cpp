#include "global_editor/tests/TEngineGEServer.h"

#include <stdexcept>

#include "server/storage/Database.h"

namespace orvane::global_editor::testing {

namespace {

// A string literal naming Text exactly: quotes doubled, bytes that are not printable as $C.
std::string Literal(const std::string& Text) {
  std::string Result = "\"";
  for (const char C : Text) {
    const auto Byte = static_cast<unsigned char>(C);
    if (Byte < 32 || Byte == 127) {
      Result += "\"_$C(" + std::to_string(Byte) + ")_\"";
    } else {
      if (C == '"') Result += '"';
      Result += C;
    }
  }
  return Result + "\"";
}

}  // namespace

TEngineGEServer::TEngineGEServer() : FRelay(FProcess.Port()) { FProcess.Open(FConnection, "USER", FRelay.Port()); }

void TEngineGEServer::Count(const std::string& Entry) {
  if (FFailAfter == 0) {
    FFailAfter = -1;
    FRelay.HangUpOnNextRequest();
    return;
  }
  if (FFailAfter > 0) --FFailAfter;
  FLog.push_back(Entry);
}

std::string TEngineGEServer::Read(const std::string& Expression) {
  Count("R:" + Expression);
  return FServer.Read(Expression);
}

std::string TEngineGEServer::Write(const std::string& Name, const std::string& Value) {
  Count("W:" + Name + "=" + Value);
  return FServer.Write(Name, Value);
}

std::string TEngineGEServer::Execute(const std::string& CommandLine) {
  Count("X:" + CommandLine);
  if (OnExecute) {
    std::string Reply = OnExecute(CommandLine);
    if (!Reply.empty()) return Reply;
  }
  return FServer.Execute(CommandLine);
}

std::string TEngineGEServer::ExecuteItems(const std::string& CommandLine,
                                          const std::function<void(const std::string& Item)>& OnItem) {
  Count("X:" + CommandLine);
  if (OnExecute) {
    std::string Reply = OnExecute(CommandLine);
    if (!Reply.empty()) return Reply;
  }
  return FServer.ExecuteItems(CommandLine, OnItem);
}

std::string TEngineGEServer::Kill(const std::string& Reference) {
  Count("K:" + Reference);
  return FServer.Kill(Reference);
}

void TEngineGEServer::BeginBatch() {
  ++BatchDepth;
  FServer.BeginBatch();
}

void TEngineGEServer::EndBatch() {
  --BatchDepth;
  FServer.EndBatch();
}

std::string TEngineGEServer::Reference(const std::string& Global, const std::vector<std::string>& Subscripts) {
  std::string Result = "^" + Global;
  if (Subscripts.empty()) return Result;
  for (std::size_t I = 0; I < Subscripts.size(); ++I) Result += (I == 0 ? "(" : ",") + Literal(Subscripts[I]);
  return Result + ")";
}

void TEngineGEServer::AddNamespace(const std::string& Name) {
  if (!FProcess.Db().HasNamespace(Name)) FProcess.Db().CreateNamespace(Name);
}

void TEngineGEServer::Set(const std::string& Global, const std::vector<std::string>& Subscripts,
                          const std::string& Value) {
  // The value travels as data, so any bytes of any length up to the longest string arrive.
  std::string Reply = FConnection.Write("zzfixture", Value);
  if (Reply.empty()) Reply = FConnection.Execute("s " + Reference(Global, Subscripts) + "=zzfixture k zzfixture");
  if (!Reply.empty() || !FConnection.Active())
    throw std::runtime_error("setting " + Reference(Global, Subscripts) + " failed: " + Reply);
}

bool TEngineGEServer::Has(const std::string& Global, const std::vector<std::string>& Subscripts) {
  return FConnection.Read("$D(" + Reference(Global, Subscripts) + ")#2") == "1";
}

std::string TEngineGEServer::Get(const std::string& Global, const std::vector<std::string>& Subscripts) {
  return FConnection.Read("$G(" + Reference(Global, Subscripts) + ")");
}

void TEngineGEServer::Generate(const std::string& Global, long Count) {
  const std::string Reply = FConnection.Execute("f zzi=1:1:" + std::to_string(Count) + " s ^" + Global +
                                                "(zzi)=\"v\"_zzi");
  FConnection.Execute("k zzi");
  if (!Reply.empty() || !FConnection.Active()) throw std::runtime_error("generating ^" + Global + " failed: " + Reply);
}

std::string TEngineGEServer::Local(const std::string& Name) { return FConnection.Read("$G(" + Name + ")"); }

std::string TEngineGEServer::CurrentNamespace() { return FConnection.Read("$ZNSPACE"); }

void TEngineGEServer::Reconnect() {
  if (FConnection.Active()) FConnection.SetActive(false);
  FProcess.Open(FConnection, FConnection.NameSpace(), FRelay.Port());
}

}  // namespace orvane::global_editor::testing
