#pragma once
// The data commands the global editor needs from its connection. TZelvarGEServer passes them
// to a TZelvarConnect; tests use an in-memory fake. The results follow the connection's rules:
// a failed M command raises nothing, its reply text comes back as the result; a lost or
// failed connection raises.
#include <string>

namespace orvane::global_editor {

class TGEServer {
 public:
  virtual ~TGEServer() = default;

  virtual std::string Read(const std::string& Expression) = 0;
  virtual std::string Write(const std::string& Name, const std::string& Value) = 0;
  virtual std::string Execute(const std::string& CommandLine) = 0;
  virtual std::string Kill(const std::string& Reference) = 0;

  // The namespace the connection names when it next opens a session.
  virtual std::string NameSpace() const = 0;
  virtual void SetNameSpace(const std::string& Name) = 0;
};

}  // namespace orvane::global_editor
