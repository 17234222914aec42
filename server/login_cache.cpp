/*
 * Keeps pairs that passed a password check as keyed BLAKE2b digests in a set. Lookups and
 * additions derive the digest through the same function and key, and take the lock only around the
 * set itself, so hashing in one thread does not hold up another. One instance, built on first use,
 * serves the free functions at the end.
 */
#include "login_cache.h"

#include <sodium.h>

#include <array>
#include <mutex>
#include <set>

namespace {

using digest = std::array<unsigned char, crypto_generichash_BYTES>;

class TLoginCache {
public:
	TLoginCache()
	{
		// sodium_init gives 1 when the library is set up already, so only a negative result is a
		// failure; the cache then stays empty and every lookup misses.
		fUsable = sodium_init() >= 0;
		if (fUsable)
			crypto_generichash_keygen(fKey);
	}

	~TLoginCache() { sodium_memzero(fKey, sizeof(fKey)); }

	bool Has(std::string_view user, std::string_view password)
	{
		digest key{};
		if (!Digest(user, password, &key))
			return false;
		std::lock_guard<std::mutex> guard(fLock);
		return fEntries.count(key) != 0;
	}

	void Add(std::string_view user, std::string_view password)
	{
		digest key{};
		if (!Digest(user, password, &key))
			return;
		std::lock_guard<std::mutex> guard(fLock);
		fEntries.insert(key);
	}

private:
	// The user name's length goes first, so that no two pairs share an input.
	bool Digest(std::string_view user, std::string_view password,
		digest* out) const
	{
		if (!fUsable)
			return false;
		crypto_generichash_state state;
		const unsigned long long userLength = user.size();
		unsigned char lengthBytes[8];
		// Lowest byte first on any machine: a length of 258 becomes 2, 1 and six zeros.
		for (int i = 0; i < 8; i++)
			lengthBytes[i] = static_cast<unsigned char>(userLength >> (8 * i));
		crypto_generichash_init(&state, fKey, sizeof(fKey), out->size());
		crypto_generichash_update(&state, lengthBytes, sizeof(lengthBytes));
		crypto_generichash_update(&state,
			reinterpret_cast<const unsigned char*>(user.data()), user.size());
		crypto_generichash_update(&state,
			reinterpret_cast<const unsigned char*>(password.data()),
			password.size());
		crypto_generichash_final(&state, out->data(), out->size());
		return true;
	}

	bool fUsable = false;
	unsigned char fKey[crypto_generichash_KEYBYTES]{};
	std::mutex fLock;
	std::set<digest> fEntries;
};

TLoginCache&
cache()
{
	static TLoginCache instance;
	return instance;
}

}  // namespace

void
login_cache_prepare()
{
	cache();
}

bool
login_cache_has(std::string_view user, std::string_view password)
{
	return cache().Has(user, password);
}

void
login_cache_add(std::string_view user, std::string_view password)
{
	cache().Add(user, password);
}
