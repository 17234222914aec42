/*
 * Walks the parsed settings tree in file order and fills a TSettingsContent from it. The "global"
 * section sets single values, "password" appends users, and a section of any other name is taken
 * as a share. Values are copied into strings, so the content outlives the tree. The test and the
 * conversion of passwords are passed in as functions.
 */
#include "SettingsLoad.h"

#include <cstring>

#include "driver_settings.h"
#include "settings_words.h"

namespace {

// A key written without a value is skipped by all three section readers; values[0] may be read
// only after this test.
bool
has_value(const driver_parameter& key)
{
	return key.value_count > 0 && key.values != nullptr;
}

// apply_users() does not call this, which keeps password values out of the log.
void
print_key(FILE* log, const driver_parameter& key)
{
	std::fprintf(log, "  %s = %s\n", key.name, key.values[0]);
}

void
apply_global(const driver_parameter& section, TSettingsContent& content,
	FILE* log)
{
	for (int32 i = 0; i < section.parameter_count; i++) {
		const driver_parameter& key = section.parameters[i];
		if (!has_value(key))
			continue;
		print_key(log, key);
		const char* value = key.values[0];
		// When a key is repeated the last one wins; an unknown key is printed but changes nothing.
		if (settings_key_is(key, "logfile"))
			content.logfile = value;
		else if (settings_key_is(key, "comment"))
			content.comment = value;
		else if (settings_key_is(key, "browsable"))
			content.browsable = flag_value(value);
		else if (settings_key_is(key, "writable"))
			content.writable = flag_value(value);
		else if (settings_key_is(key, "guest_ok"))
			content.guest_ok = flag_value(value);
	}
}

void
apply_users(const driver_parameter& section, TSettingsContent& content,
	FILE* errors, const TStoredTest& isStored, const TPasswordStorer& store)
{
	for (int32 i = 0; i < section.parameter_count; i++) {
		const driver_parameter& key = section.parameters[i];
		if (!has_value(key))
			continue;
		std::string password = key.values[0];
		// A value already in stored form must not be converted again, or the user's password would
		// no longer match it.
		if (!isStored(password)) {
			std::string stored = store(password);
			if (stored.empty())
				std::fprintf(errors,
					"The password of \"%s\" could not be "
					"turned into its stored form; it stays as it was.\n",
					key.name);
			else
				password = std::move(stored);
		}
		content.users.push_back(TUserRecord{key.name, std::move(password)});
	}
}

void
apply_share(const driver_parameter& section, TSettingsContent& content,
	FILE* log)
{
	settings_share_keys keys;
	for (int32 i = 0; i < section.parameter_count; i++) {
		const driver_parameter& key = section.parameters[i];
		if (!has_value(key))
			continue;
		print_key(log, key);
		settings_take_share_key(key, key.values[0], keys);
	}
	// A section without a path adds no share, although its keys have been printed.
	if (keys.path == nullptr)
		return;
	content.shares.push_back(TShareRecord{section.name, keys.path, keys.user,
		flag_value(keys.writable), flag_value(keys.guest_ok)});
}

}  // namespace

bool
flag_value(const char* value)
{
	return settings_flag_is_yes(value);
}

void
apply_settings_tree(const driver_settings& tree, TSettingsContent& content,
	FILE* log, FILE* errors, const TStoredTest& isStored,
	const TPasswordStorer& store)
{
	for (int32 i = 0; i < tree.parameter_count; i++) {
		const driver_parameter& section = tree.parameters[i];
		std::fprintf(log, "name = %s  parameter_count = %d\n", section.name,
			static_cast<int>(section.parameter_count));
		// Letter case counts here: a section "Global" would go to apply_share().
		if (std::strcmp(section.name, "global") == 0)
			apply_global(section, content, log);
		else if (std::strcmp(section.name, "password") == 0)
			apply_users(section, content, errors, isStored, store);
		else
			apply_share(section, content, log);
	}
}
