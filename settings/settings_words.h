// How a settings file's key names and yes/no values are read, the same for
// every program that reads one.
#ifndef TAMSEL_SETTINGS_WORDS_H
#define TAMSEL_SETTINGS_WORDS_H

#include <strings.h>

#include "driver_settings.h"

// Key names match whatever their letter case.
inline bool
settings_key_is(const driver_parameter& key, const char* name)
{
	return strcasecmp(key.name, name) == 0;
}

// A flag is on only for "yes", whatever its letter case.
inline bool
settings_flag_is_yes(const char* value)
{
	return strcasecmp(value, "yes") == 0;
}

// The keys of a share section as their texts; a missing key keeps its
// default, and a share without a path is no share.
struct settings_share_keys {
	const char* path = nullptr;
	const char* user = "";
	const char* writable = "no";
	const char* guest_ok = "no";
};

// Takes one key of a share section with its value; other keys are ignored.
inline void
settings_take_share_key(const driver_parameter& key, const char* value,
	settings_share_keys& keys)
{
	if (settings_key_is(key, "path"))
		keys.path = value;
	else if (settings_key_is(key, "user"))
		keys.user = value;
	else if (settings_key_is(key, "writable"))
		keys.writable = value;
	else if (settings_key_is(key, "guest_ok"))
		keys.guest_ok = value;
}

#endif
