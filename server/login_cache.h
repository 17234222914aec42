// Remembers, for this process only, which (user, password) pairs passed the
// costly check of a stored password. Entries are keyed digests made with a
// random key chosen at start, so the memory holds no password, and a digest
// seen in one run means nothing in the next.
#ifndef TAMSEL_SERVER_LOGIN_CACHE_H
#define TAMSEL_SERVER_LOGIN_CACHE_H

#include <string_view>

// Makes the key; called once at start, before any connection exists.
void login_cache_prepare();
// Whether the pair passed check_password before in this process.
bool login_cache_has(std::string_view user, std::string_view password);
// Records a pair that passed.
void login_cache_add(std::string_view user, std::string_view password);

#endif
