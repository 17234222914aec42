// The text the editor writes for the server's settings file.
#ifndef TAMSEL_PREFERENCE_SETTINGSTEXT_H
#define TAMSEL_PREFERENCE_SETTINGSTEXT_H

#include <string>
#include <string_view>
#include <vector>

// One user as the editor keeps it: the password is always in stored form.
struct TUserRecord {
	std::string name;
	std::string password;
};

// One share as the editor keeps it.
struct TShareRecord {
	std::string name;
	std::string path;
	std::string users;
	bool writable = false;
	bool guest = false;
};

// Everything the settings file holds, in the order it is written.
struct TSettingsContent {
	std::string logfile;
	std::string comment;
	bool browsable = true;
	bool writable = false;
	bool guest_ok = false;
	std::vector<TUserRecord> users;
	std::vector<TShareRecord> shares;
};

// The largest settings file the server can read back.
inline constexpr size_t kMaxSettingsFileSize = 32767;

// The value between double quotes, with a backslash put before every double
// quote and every backslash, so that the settings parser reads it back as is.
std::string quoted_word(std::string_view value);

// The whole file: the global section, the password section (present even
// without users), then one section per share, each followed by a blank line.
std::string settings_text(const TSettingsContent& content);

#endif
