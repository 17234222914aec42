// Fingerprints as OpenSSH writes them: the same certificate gives the same
// text as `openssl x509 -outform DER | sha256 | base64`, without padding.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "tls_context.h"
#include "tls_files.h"
#include "tls_fingerprint.h"

namespace {

// Runs a shell command and returns its output without trailing newlines and "=" signs: base64 ends
// a 32-byte digest with one "=" and a newline, which a fingerprint does not have. A pipe that
// cannot be opened gives an empty string.
std::string
command_output(const std::string& command)
{
	FILE* pipe = popen(command.c_str(), "r");
	std::string out;
	char buffer[256];
	while (pipe != nullptr && fgets(buffer, sizeof(buffer), pipe) != nullptr)
		out += buffer;
	if (pipe != nullptr)
		pclose(pipe);
	while (!out.empty() && (out.back() == '\n' || out.back() == '='))
		out.pop_back();
	return out;
}

TEST(Fingerprint, MatchesTheDigestOfTheDerForm)
{
	// mkdtemp writes the unique name over the X's, so this must be a writable array.
	char folder[] = "/tmp/tamsel-fingerprint-XXXXXX";
	ASSERT_NE(mkdtemp(folder), nullptr);
	const test_certificate files = make_test_certificate(
		std::string(folder) + "/server");
	std::string error;
	const x509_ptr certificate = read_certificate(files.certificate, &error);
	ASSERT_TRUE(certificate) << error;
	const std::string expected = "SHA256:"
		+ command_output("openssl x509 -in " + files.certificate
			+ " -outform DER | openssl dgst -sha256 -binary | base64");
	EXPECT_EQ(certificate_fingerprint(certificate.get()), expected);
	EXPECT_TRUE(is_fingerprint(expected));
	unlink(files.certificate.c_str());
	unlink(files.key.c_str());
	// rmdir removes only an empty folder, so both files go first.
	rmdir(folder);
}

TEST(Fingerprint, FormIsChecked)
{
	// The bad texts are one of 42 characters after the prefix, one of 44 with the padding left on,
	// a prefix in lower case, one of the right length ending outside the base64 alphabet, and an
	// empty one.
	const std::string body(43, 'A');
	struct {
		std::string text;
		bool valid;
	} const cases[] = {
		{"SHA256:" + body, true},
		{"SHA256:" + body.substr(1), false},
		{"SHA256:" + body + "=", false},
		{"sha256:" + body, false},
		{"SHA256:" + body.substr(1) + "!", false},
		{"", false},
	};
	for (const auto& c : cases)
		EXPECT_EQ(is_fingerprint(c.text), c.valid) << c.text;
}

TEST(Fingerprint, MissingFileIsReported)
{
	std::string error;
	EXPECT_FALSE(read_certificate("/nonexistent/tamsel.crt", &error));
	EXPECT_NE(error.find("/nonexistent/tamsel.crt"), std::string::npos);
}

}  // namespace
