#include "tls_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

ssl_context_ptr
make_tls13_context(bool server)
{
	ssl_context_ptr context(
		SSL_CTX_new(server ? TLS_server_method() : TLS_client_method()));
	if (!context)
		return nullptr;
	if (SSL_CTX_set_min_proto_version(context.get(), kTlsVersion) != 1
		|| SSL_CTX_set_max_proto_version(context.get(), kTlsVersion) != 1)
		return nullptr;
	// A read on a blocking socket goes on past records that carry no data
	// (session tickets, key updates).
	SSL_CTX_set_mode(context.get(), SSL_MODE_AUTO_RETRY);
	return context;
}

std::string
tls_error_text(const char* fallback)
{
	const unsigned long code = ERR_get_error();
	ERR_clear_error();
	if (code == 0)
		return fallback;
	const char* reason = ERR_reason_error_string(code);
	if (reason != nullptr)
		return reason;
	char text[256];
	ERR_error_string_n(code, text, sizeof(text));
	return text;
}

namespace {

// The first object of a PEM file, read by `read`; null with the reason.
template <typename Object, typename Reader>
Object
read_pem(const std::string& path, Reader read, const char* what,
	std::string* error)
{
	FILE* file = fopen(path.c_str(), "re");
	if (file == nullptr) {
		*error = path + ": cannot read the " + what + ": " + strerror(errno);
		return nullptr;
	}
	Object object(read(file, nullptr, nullptr, nullptr));
	fclose(file);
	if (!object)
		*error = path + ": no PEM " + what + " (" + tls_error_text("unreadable")
			+ ")";
	return object;
}

}  // namespace

x509_ptr
read_certificate(const std::string& path, std::string* error)
{
	return read_pem<x509_ptr>(path, PEM_read_X509, "certificate", error);
}

pkey_ptr
read_private_key(const std::string& path, std::string* error)
{
	return read_pem<pkey_ptr>(path, PEM_read_PrivateKey, "private key", error);
}
