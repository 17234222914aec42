#include "StoredPassword.h"

#include <string.h>

#include <mutex>
#include <vector>

#include <sodium.h>

namespace {

bool
sodium_ready()
{
	static std::once_flag once;
	static bool ready = false;
	std::call_once(once, [] { ready = sodium_init() >= 0; });
	return ready;
}

// Equal lengths are compared with sodium_memcmp; different lengths are never
// equal, but the offered bytes are still walked so that the time spent does
// not depend on where the contents differ.
bool
equal_in_constant_time(std::string_view a, std::string_view b)
{
	if (a.size() != b.size()) {
		volatile unsigned char sink = 0;
		for (const char c : b)
			sink = sink | static_cast<unsigned char>(c);
		(void)sink;
		return false;
	}
	if (a.empty())
		return true;
	return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool
verify_stored(std::string_view stored, std::string_view offered)
{
	// crypto_pwhash_str_verify reads a NUL-terminated string of less than
	// crypto_pwhash_STRBYTES bytes.
	if (stored.size() >= crypto_pwhash_STRBYTES
		|| memchr(stored.data(), '\0', stored.size()) != nullptr) {
		return false;
	}
	char terminated[crypto_pwhash_STRBYTES] = {};
	memcpy(terminated, stored.data(), stored.size());
	return crypto_pwhash_str_verify(terminated, offered.data(), offered.size())
		== 0;
}

}  // namespace

std::string
make_stored_password(std::string_view plain)
{
	if (!sodium_ready())
		return {};

	char out[crypto_pwhash_STRBYTES] = {};
	if (crypto_pwhash_str(out, plain.data(), plain.size(),
			crypto_pwhash_OPSLIMIT_INTERACTIVE,
			crypto_pwhash_MEMLIMIT_INTERACTIVE)
		!= 0) {
		return {};
	}

	std::string stored(out);
	sodium_memzero(out, sizeof(out));
	if (!is_stored_password(stored))
		return {};
	return stored;
}

bool
is_stored_password(std::string_view value)
{
	return value.starts_with(kStoredPasswordMark);
}

bool
check_password(std::string_view stored_or_plain, std::string_view offered)
{
	if (!is_stored_password(stored_or_plain))
		return equal_in_constant_time(stored_or_plain, offered);
	if (!sodium_ready())
		return false;
	return verify_stored(stored_or_plain, offered);
}
