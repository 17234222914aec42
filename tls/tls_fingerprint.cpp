/*
 * Hashes a certificate's DER form with SHA-256 and writes it as prefixed, unpadded base64; the
 * check looks at a text's form alone, not at whether a certificate has that digest.
 */
#include "tls_fingerprint.h"

#include <openssl/evp.h>

#include <string.h>

namespace {

// The base64 of 32 bytes without its one "=" of padding.
constexpr size_t kDigestTextLength = 43;

}  // namespace

std::string
certificate_fingerprint(X509* certificate)
{
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int length = 0;
	if (certificate == nullptr
		|| X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
		return "";
	unsigned char text[2 * EVP_MAX_MD_SIZE];
	// The 32 digest bytes become 44 characters, the last a "=" that the loop below drops, leaving
	// 43.
	const int written = EVP_EncodeBlock(text, digest, static_cast<int>(length));
	std::string encoded(reinterpret_cast<char*>(text),
		static_cast<size_t>(written));
	while (!encoded.empty() && encoded.back() == '=')
		encoded.pop_back();
	return kFingerprintPrefix + encoded;
}

bool
is_fingerprint(const std::string& text)
{
	const size_t prefix = strlen(kFingerprintPrefix);
	// The whole text must be 7 + 43 = 50 characters long.
	if (text.size() != prefix + kDigestTextLength
		|| text.compare(0, prefix, kFingerprintPrefix) != 0)
		return false;
	for (size_t i = prefix; i < text.size(); i++) {
		const char c = text[i];
		const bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
			|| (c >= '0' && c <= '9') || c == '+' || c == '/';
		if (!base64)
			return false;
	}
	return true;
}
