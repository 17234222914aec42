// The server's side of TLS: the certificate and key that every connection
// on the TLS port shows, and the check of those two files.
#ifndef TAMSEL_SERVER_TLS_SERVER_H
#define TAMSEL_SERVER_TLS_SERVER_H

#include <memory>
#include <string>
#include <vector>

#include "tls_context.h"

// The build chooses where the package keeps the server's certificate.
#ifndef TAMSEL_TLS_DIR
#define TAMSEL_TLS_DIR "/boot/home/config/settings/tamsel/tls"
#endif
constexpr char kDefaultTlsCertificate[] = TAMSEL_TLS_DIR "/tamseld.crt";
constexpr char kDefaultTlsKey[] = TAMSEL_TLS_DIR "/tamseld.key";

class TTlsServer {
public:
	// Null, with the reason in *error, when the files cannot be read or the
	// key does not belong to the certificate.
	static std::unique_ptr<TTlsServer> Load(const std::string& certificate,
		const std::string& key, std::string* error);

	SSL_CTX* Context() const { return fContext.get(); }

private:
	explicit TTlsServer(ssl_context_ptr context);

	ssl_context_ptr fContext;
};

struct tls_files_report {
	std::string fingerprint;  // empty when the certificate is unreadable
	std::string valid_until;  // "2036-01-04 07:41:58 UTC"
	// Every problem, one line each; `fatal` when the server cannot serve TLS
	// with these files (an expired certificate is served all the same).
	std::vector<std::string> problems;
	bool fatal = false;
};

// What is wrong with the pair of files: unreadable, not PEM, a key that
// does not match the certificate, a certificate outside its validity.
tls_files_report check_tls_files(const std::string& certificate,
	const std::string& key);

#endif
