// The settings as every program reads them: the global options, the users
// and the shares, and the keys of each section with their kinds. The server,
// its --check and the editor all read a file by these rules.
#ifndef TAMSEL_SETTINGS_SETTINGS_MODEL_H
#define TAMSEL_SETTINGS_SETTINGS_MODEL_H

#include <stddef.h>
#include <strings.h>

#include <optional>
#include <string>
#include <vector>

#include "driver_settings.h"

// One user: the password in stored form, or a plain value as given.
struct TUserRecord {
	std::string name;
	std::string password;
};

// One share.
struct TShareRecord {
	std::string name;
	std::string path;
	std::string users;  // the whole "user" value, not yet split at ","
	bool writable = false;
	bool guest = false;
};

// Everything a settings file holds, in the order it is written. A new file
// announces the server, as the editor's window starts out.
struct TSettingsContent {
	std::string logfile;
	std::string comment;
	bool browsable = true;
	bool writable = false;
	bool guest_ok = false;
	std::vector<TUserRecord> users;
	std::vector<TShareRecord> shares;
};

// Section names match exactly, letter case included; any other name is a
// share.
inline constexpr const char* kGlobalSection = "global";
inline constexpr const char* kPasswordSection = "password";

enum class settings_section {
	global,
	password,
	share
};

// A key holds a text or a flag; a flag is on only for "yes", whatever its
// letter case, and is written "yes" or "no".
template <class Record>
struct settings_key {
	const char* name;
	std::string Record::*text;
	bool Record::*flag;

	bool IsFlag() const { return flag != nullptr; }
};

inline constexpr settings_key<TSettingsContent> kGlobalKeys[] = {
	{"logfile", &TSettingsContent::logfile, nullptr},
	{"comment", &TSettingsContent::comment, nullptr},
	{"browsable", nullptr, &TSettingsContent::browsable},
	{"writable", nullptr, &TSettingsContent::writable},
	{"guest_ok", nullptr, &TSettingsContent::guest_ok},
};

// A share section without a path is no share.
inline constexpr settings_key<TShareRecord> kPathKey = {"path",
	&TShareRecord::path, nullptr};
inline constexpr settings_key<TShareRecord> kShareKeys[] = {
	kPathKey,
	{"user", &TShareRecord::users, nullptr},
	{"writable", nullptr, &TShareRecord::writable},
	{"guest_ok", nullptr, &TShareRecord::guest},
};

settings_section section_kind(const driver_parameter& section);

// Only a key with a value counts, and only its first value.
bool has_value(const driver_parameter& key);

bool flag_is_yes(const char* value);
const char* flag_word(bool on);

// The entry of `keys` that names `key` (letter case ignored), or null for
// an unknown key.
template <class Record, size_t N>
const settings_key<Record>*
find_key(const settings_key<Record> (&keys)[N], const driver_parameter& key)
{
	for (const settings_key<Record>& known : keys) {
		if (strcasecmp(key.name, known.name) == 0)
			return &known;
	}
	return nullptr;
}

// Sets the key's field of `record` from its text.
template <class Record>
void
take_key(const settings_key<Record>& which, const char* value, Record& record)
{
	if (which.IsFlag())
		record.*which.flag = flag_is_yes(value);
	else
		record.*which.text = value;
}

// The keys of a "global" section that have a value replace those of
// `content`, a later key replacing an earlier one; unknown keys are ignored.
void read_global_section(const driver_parameter& section,
	TSettingsContent& content);
// Every key with a value of a "password" section is a user.
void read_password_section(const driver_parameter& section,
	std::vector<TUserRecord>& users);
// The share of a section, or nothing when it has no path.
std::optional<TShareRecord> read_share_section(const driver_parameter& section);

// Reads the whole tree on top of `content`: the global keys the file gives
// replace its values, users and shares are appended in file order.
void read_settings(const driver_settings& tree, TSettingsContent& content);

#endif
