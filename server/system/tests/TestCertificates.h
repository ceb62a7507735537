#pragma once
// Throw-away TLS material made at test time with the OpenSSL API: a CA of its own and server
// certificates signed by it, written as PEM files into a directory. Nothing here is ever
// trusted outside the test that made it.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace zelvar::testing {

class TestAuthority {
 public:
  // Raises std::runtime_error when OpenSSL cannot make the key or the certificate.
  explicit TestAuthority(const std::string& commonName) : FKey(NewKey()) {
    FCertificate = Make(commonName, "CA:TRUE", nullptr, FKey, nullptr, nullptr, 0, 3600);
  }
  ~TestAuthority() {
    X509_free(FCertificate);
    EVP_PKEY_free(FKey);
  }
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  void WriteCertificate(const std::string& file) const { WriteX509(file, FCertificate); }

  // A server certificate for the subject alternative names (as "IP:127.0.0.1,DNS:localhost"),
  // valid from notBefore to notAfter seconds from now; its key goes to keyFile.
  void IssueServer(const std::string& altNames, long notBefore, long notAfter, const std::string& certificateFile,
                   const std::string& keyFile) const {
    EVP_PKEY* key = NewKey();
    X509* certificate = Make("zelvar test server", "CA:FALSE", altNames.c_str(), key, FCertificate, FKey, notBefore,
                             notAfter);
    WriteX509(certificateFile, certificate);
    FILE* out = std::fopen(keyFile.c_str(), "w");
    const bool written = out && PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (out) std::fclose(out);
    X509_free(certificate);
    EVP_PKEY_free(key);
    if (!written) throw std::runtime_error("cannot write " + keyFile);
  }

 private:
  static EVP_PKEY* NewKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("cannot make a test key");
    return key;
  }

  static void Extend(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer ? issuer : certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) throw std::runtime_error("cannot make a certificate extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
  }

  static X509* Make(const std::string& commonName, const char* constraints, const char* altNames, EVP_PKEY* key,
                    X509* issuer, EVP_PKEY* issuerKey, long notBefore, long notAfter) {
    static long serial = 1;
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(certificate), notAfter);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    Extend(certificate, issuer, NID_basic_constraints, constraints);
    if (!issuer) Extend(certificate, nullptr, NID_key_usage, "keyCertSign,cRLSign");
    Extend(certificate, issuer, NID_subject_key_identifier, "hash");
    if (altNames) Extend(certificate, issuer, NID_subject_alt_name, altNames);
    if (X509_sign(certificate, issuerKey ? issuerKey : key, EVP_sha256()) <= 0) {
      X509_free(certificate);
      throw std::runtime_error("cannot sign a test certificate");
    }
    return certificate;
  }

  static void WriteX509(const std::string& file, X509* certificate) {
    FILE* out = std::fopen(file.c_str(), "w");
    const bool written = out && PEM_write_X509(out, certificate) == 1;
    if (out) std::fclose(out);
    if (!written) throw std::runtime_error("cannot write " + file);
  }

  EVP_PKEY* FKey;
  X509* FCertificate = nullptr;
};

}  // namespace zelvar::testing
