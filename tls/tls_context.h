// TLS contexts that speak TLS 1.3 and nothing older, and OpenSSL's reasons
// as one line of text.
#ifndef TAMSEL_TLS_CONTEXT_H
#define TAMSEL_TLS_CONTEXT_H

#include <openssl/ssl.h>

#include <stdint.h>

#include <memory>
#include <string>

struct ssl_ctx_deleter {
	void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct ssl_deleter {
	void operator()(SSL* connection) const { SSL_free(connection); }
};
struct x509_deleter {
	void operator()(X509* certificate) const { X509_free(certificate); }
};
typedef std::unique_ptr<SSL_CTX, ssl_ctx_deleter> ssl_context_ptr;
typedef std::unique_ptr<SSL, ssl_deleter> ssl_ptr;
struct pkey_deleter {
	void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
typedef std::unique_ptr<X509, x509_deleter> x509_ptr;
typedef std::unique_ptr<EVP_PKEY, pkey_deleter> pkey_ptr;

constexpr int kTlsVersion = TLS1_3_VERSION;
// The TCP port where connections begin with the TLS handshake.
constexpr uint16_t kDefaultTlsPort = 4990;

// A context of OpenSSL's server or client method restricted to TLS 1.3;
// null when OpenSSL cannot make one.
ssl_context_ptr make_tls13_context(bool server);

// The oldest reason on OpenSSL's error queue of this thread, or `fallback`
// when there is none; the queue is emptied.
std::string tls_error_text(const char* fallback);

// Reads the first certificate of a PEM file; null with the reason in
// *error.
x509_ptr read_certificate(const std::string& path, std::string* error);
// Reads an unencrypted PEM private key; null with the reason in *error.
pkey_ptr read_private_key(const std::string& path, std::string* error);

#endif
