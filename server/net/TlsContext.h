#pragma once
// The server's side of TLS: one context per endpoint, made from a certificate chain and its
// private key, and one TLS session per accepted connection made from it.
#include <openssl/ssl.h>

#include <string>

namespace zelvar::net {

class TlsContext {
 public:
  // Raises std::runtime_error naming the file and the reason when the certificate or the key
  // cannot be read or do not belong together.
  TlsContext(const std::string& certificateFile, const std::string& keyFile);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  SSL_CTX* Native() const { return FContext; }

 private:
  SSL_CTX* FContext = nullptr;
};

// The errors OpenSSL queued on this thread, as one line (the queue is emptied); Fallback when
// there are none.
std::string TlsErrorText(const std::string& fallback);

}  // namespace zelvar::net
