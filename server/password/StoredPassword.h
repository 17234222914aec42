// The stored form of passwords in the settings file: the Argon2id string of
// libsodium's crypto_pwhash_str ("$argon2id$v=19$m=...,t=...,p=...$salt$hash"),
// made with the interactive limits and a fresh salt. Its "$argon2id$"
// beginning marks it; a value without the mark is a password in plain form.
// The settings text writes a stored form in double quotes, since it holds
// "=" and ",".
#ifndef TAMSEL_SERVER_PASSWORD_STOREDPASSWORD_H
#define TAMSEL_SERVER_PASSWORD_STOREDPASSWORD_H

#include <string>
#include <string_view>

// The mark at the start of every stored form.
inline constexpr std::string_view kStoredPasswordMark = "$argon2id$";

// The stored form of `plain`, with a fresh random salt; the empty string
// when it cannot be made (libsodium unusable or out of memory).
std::string make_stored_password(std::string_view plain);

// Whether `value` carries the mark of a stored form.
bool is_stored_password(std::string_view value);

// Whether `offered` matches `stored_or_plain`: for a stored form, hashing
// `offered` with its salt and parameters gives its hash (a damaged stored
// form matches nothing); for a plain value, the two are equal byte for byte,
// compared in constant time.
bool check_password(std::string_view stored_or_plain, std::string_view offered);

#endif
