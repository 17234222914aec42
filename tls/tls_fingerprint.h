// A certificate's fingerprint as people compare it: "SHA256:" and the
// base64 of the SHA-256 of its DER form, without padding, as OpenSSH shows
// host keys.
#ifndef TAMSEL_TLS_FINGERPRINT_H
#define TAMSEL_TLS_FINGERPRINT_H

#include <openssl/x509.h>

#include <string>

constexpr char kFingerprintPrefix[] = "SHA256:";

// Empty when the certificate cannot be encoded.
std::string certificate_fingerprint(X509* certificate);

// True when the text has the form of a fingerprint (prefix and 43 base64
// characters).
bool is_fingerprint(const std::string& text);

#endif
