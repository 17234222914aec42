/*
 * Makes an X.509 certificate with a fresh Ed25519 key and writes both as PEM files. Without an
 * issuer the certificate signs itself; with one, the issuer's certificate and key are read back
 * from the files of an earlier call, so a CA has to be made before the certificates it signs. A
 * failed check ends the process, so callers get no error to handle.
 */
#include "tls_files.h"

#include "tls_context.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdio.h>
#include <stdlib.h>

namespace {

void
require(bool fine, const char* what)
{
	if (!fine) {
		fprintf(stderr, "test certificate: %s failed\n", what);
		abort();
	}
}

void
add_extension(X509* certificate, X509* issuer, int nid,
	const std::string& value)
{
	X509V3_CTX context;
	X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
	X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid,
		value.c_str());
	require(extension != nullptr, "extension");
	X509_add_ext(certificate, extension, -1);
	// X509_add_ext put a copy into the certificate, so this one is still ours to free.
	X509_EXTENSION_free(extension);
}

// The issuer's files, which a test made before.
void
read_issuer(const test_certificate& files, x509_ptr* certificate, pkey_ptr* key)
{
	std::string error;
	*certificate = read_certificate(files.certificate, &error);
	*key = read_private_key(files.key, &error);
	require(*certificate && *key, "reading the issuer");
}

}  // namespace

test_certificate
make_test_certificate(const std::string& prefix,
	const certificate_request& request)
{
	EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
	require(key != nullptr, "key generation");
	X509* certificate = X509_new();
	// Versions count from zero: 2 means X.509 v3, the version that allows the extensions added
	// below.
	X509_set_version(certificate, 2);
	static long serial = 1;
	ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
	X509_gmtime_adj(X509_getm_notBefore(certificate),
		request.valid_from_seconds);
	X509_gmtime_adj(X509_getm_notAfter(certificate), request.valid_to_seconds);
	X509_set_pubkey(certificate, key);
	X509_NAME* name = X509_get_subject_name(certificate);
	X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
		reinterpret_cast<const unsigned char*>(request.name.c_str()), -1, -1,
		0);

	x509_ptr issuerCertificate;
	pkey_ptr issuerKey;
	if (request.issuer != nullptr)
		read_issuer(*request.issuer, &issuerCertificate, &issuerKey);
	// With no issuer read, both pointers fall back to the new certificate and its own key. The
	// subject name must be set by now, because a self-signed certificate copies it as its issuer
	// name.
	X509* issuer = issuerCertificate ? issuerCertificate.get() : certificate;
	EVP_PKEY* signer = issuerKey ? issuerKey.get() : key;
	X509_set_issuer_name(certificate, X509_get_subject_name(issuer));
	if (request.is_ca) {
		add_extension(certificate, issuer, NID_basic_constraints,
			"critical,CA:TRUE");
		add_extension(certificate, issuer, NID_key_usage,
			"critical,keyCertSign");
	} else {
		std::string names = "DNS:" + request.name;
		if (!request.ip.empty())
			names += ",IP:" + request.ip;
		add_extension(certificate, issuer, NID_subject_alt_name, names);
	}
	// Ed25519 takes no separate digest, hence the null. Signing comes last because the signature
	// covers the fields and extensions set above.
	require(X509_sign(certificate, signer, nullptr) > 0, "signing");

	test_certificate files{prefix + ".crt", prefix + ".key"};
	FILE* out = fopen(files.certificate.c_str(), "w");
	require(out != nullptr && PEM_write_X509(out, certificate) == 1,
		"writing the certificate");
	fclose(out);
	out = fopen(files.key.c_str(), "w");
	require(out != nullptr
			&& PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr,
				   nullptr)
				== 1,
		"writing the key");
	fclose(out);

	X509_free(certificate);
	EVP_PKEY_free(key);
	return files;
}
