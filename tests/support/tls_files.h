// Certificates and keys for tests, made with OpenSSL: self-signed ones, one
// that has expired, and a small CA that signs server certificates.
#ifndef TAMSEL_TESTS_TLS_FILES_H
#define TAMSEL_TESTS_TLS_FILES_H

#include <string>

struct test_certificate {
	std::string certificate;  // PEM file
	std::string key;  // PEM file
};

struct certificate_request {
	std::string name = "localhost";  // common name and DNS name
	std::string ip = "127.0.0.1";  // IP address name; empty for none
	long valid_from_seconds = -60;  // from now
	long valid_to_seconds = 86400;
	// Signed by this CA; self-signed when empty.
	const test_certificate* issuer = nullptr;
	bool is_ca = false;
};

// Writes PREFIX.crt and PREFIX.key; aborts the test program on failure.
test_certificate make_test_certificate(const std::string& prefix,
	const certificate_request& request = {});

#endif
