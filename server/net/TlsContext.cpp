#include "TlsContext.h"

#include <openssl/err.h>

#include <stdexcept>

namespace zelvar::net {

std::string TlsErrorText(const std::string& fallback) {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    char line[256];
    ERR_error_string_n(code, line, sizeof line);
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text.empty() ? fallback : text;
}

TlsContext::TlsContext(const std::string& certificateFile, const std::string& keyFile) {
  ERR_clear_error();
  FContext = SSL_CTX_new(TLS_server_method());
  if (!FContext) throw std::runtime_error("cannot set up TLS: " + TlsErrorText("out of memory"));
  SSL_CTX_set_min_proto_version(FContext, TLS1_2_VERSION);
  // A client that just closes its socket has left, as it would on plain TCP; and sessions are
  // never resumed, so no tickets are sent.
  SSL_CTX_set_options(FContext, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_num_tickets(FContext, 0);
  // A record in one receive instead of its header and its body in two.
  SSL_CTX_set_read_ahead(FContext, 1);
  // Replies are written in pieces while the client may be slow to read: a write that could
  // not finish is retried with the rest of the same bytes from wherever they then are.
  SSL_CTX_set_mode(FContext, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_use_certificate_chain_file(FContext, certificateFile.c_str()) != 1) {
    const std::string why = TlsErrorText("unreadable");
    SSL_CTX_free(FContext);
    throw std::runtime_error("cannot use TLS certificate " + certificateFile + ": " + why);
  }
  if (SSL_CTX_use_PrivateKey_file(FContext, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    const std::string why = TlsErrorText("unreadable");
    SSL_CTX_free(FContext);
    throw std::runtime_error("cannot use TLS key " + keyFile + ": " + why);
  }
  if (SSL_CTX_check_private_key(FContext) != 1) {
    const std::string why = TlsErrorText("they do not match");
    SSL_CTX_free(FContext);
    throw std::runtime_error("TLS key " + keyFile + " does not belong to certificate " + certificateFile + ": " + why);
  }
}

TlsContext::~TlsContext() { SSL_CTX_free(FContext); }

}  // namespace zelvar::net
