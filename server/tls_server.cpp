/*
 * Loads a certificate and its key into a TLS context, or checks the two files and reports on them.
 * Load stops at the first failure and hands back one reason, while check_tls_files builds no
 * context and goes on to gather problems from both files.
 */
#include "tls_server.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "tls_fingerprint.h"

namespace {

std::string
asn1_time_text(const ASN1_TIME* time)
{
	tm parts{};
	if (ASN1_TIME_to_tm(time, &parts) != 1)
		return "?";
	// The parts are in UTC, so the suffix is fixed text; 23 characters and the NUL fit.
	char text[40];
	strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &parts);
	return text;
}

}  // namespace

TTlsServer::TTlsServer(ssl_context_ptr context)
	: fContext(std::move(context))
{
}

std::unique_ptr<TTlsServer>
TTlsServer::Load(const std::string& certificate, const std::string& key,
	std::string* error)
{
	ssl_context_ptr context = make_tls13_context(true);
	if (!context) {
		*error = "cannot make a TLS context: " + tls_error_text("no reason");
		return nullptr;
	}
	if (SSL_CTX_use_certificate_chain_file(context.get(), certificate.c_str())
		!= 1) {
		*error = certificate
			+ ": cannot use the certificate: " + tls_error_text("unreadable");
		return nullptr;
	}
	const pkey_ptr privateKey = read_private_key(key, error);
	if (!privateKey)
		return nullptr;
	// The certificate must be in the context first, since the key is matched against it. The
	// context takes its own reference to the key.
	if (SSL_CTX_use_PrivateKey(context.get(), privateKey.get()) != 1
		|| SSL_CTX_check_private_key(context.get()) != 1) {
		*error = key + ": the key does not belong to the certificate "
			+ certificate;
		// Errors left in this thread's OpenSSL queue could be taken for those of a later call.
		ERR_clear_error();
		return nullptr;
	}
	return std::unique_ptr<TTlsServer>(new TTlsServer(std::move(context)));
}

tls_files_report
check_tls_files(const std::string& certificate, const std::string& key)
{
	tls_files_report report;
	std::string error;
	const x509_ptr cert = read_certificate(certificate, &error);
	if (!cert) {
		report.problems.push_back(error);
		report.fatal = true;
	} else {
		report.fingerprint = certificate_fingerprint(cert.get());
		report.valid_until = asn1_time_text(X509_get0_notAfter(cert.get()));
		if (X509_cmp_current_time(X509_get0_notAfter(cert.get())) < 0)
			report.problems.push_back(certificate
				+ ": the certificate expired on " + report.valid_until);
		else if (X509_cmp_current_time(X509_get0_notBefore(cert.get())) > 0)
			report.problems.push_back(certificate
				+ ": the certificate is not valid before "
				+ asn1_time_text(X509_get0_notBefore(cert.get())));
	}
	// Read even after a bad certificate, so one run can report both files; the match needs both.
	const pkey_ptr privateKey = read_private_key(key, &error);
	if (!privateKey) {
		report.problems.push_back(error);
		report.fatal = true;
	} else if (cert
		&& X509_check_private_key(cert.get(), privateKey.get()) != 1) {
		report.problems.push_back(key
			+ ": the key does not belong to the certificate " + certificate);
		report.fatal = true;
	}
	ERR_clear_error();
	return report;
}
