// The stored form of passwords, as the server checks them.
#ifndef TAMSEL_PREFERENCE_STOREDFORM_H
#define TAMSEL_PREFERENCE_STOREDFORM_H

#include <string>
#include <string_view>

// The stored form of a plain password, with a fresh salt; empty on failure.
std::string stored_form(std::string_view plain);

// Whether the value carries the mark of the stored form.
bool is_stored_form(std::string_view value);

// Whether `offered` matches a stored or plain `configured` value: letter
// case significant, no trimming.
bool matches_password(std::string_view configured, std::string_view offered);

#endif
