/*
 * Turns a parsed settings tree into global options, users and shares. read_settings walks the
 * top-level sections and passes each to the reader its name selects; the global and share readers
 * look keys up in the header's tables and store values through member pointers. Names and values
 * are copied into strings, so the content can outlive the settings handle.
 */
#include "settings_model.h"

#include <string.h>
#include <strings.h>

settings_section
section_kind(const driver_parameter& section)
{
	if (strcmp(section.name, kGlobalSection) == 0)
		return settings_section::global;
	if (strcmp(section.name, kPasswordSection) == 0)
		return settings_section::password;
	// A section named "Global" lands here too, and is dropped unless it has a path.
	return settings_section::share;
}

bool
has_value(const driver_parameter& key)
{
	return key.value_count > 0 && key.values != nullptr;
}

bool
flag_is_yes(const char* value)
{
	return strcasecmp(value, "yes") == 0;
}

const char*
flag_word(bool on)
{
	return on ? "yes" : "no";
}

void
read_global_section(const driver_parameter& section, TSettingsContent& content)
{
	for (int32 i = 0; i < section.parameter_count; i++) {
		const driver_parameter& key = section.parameters[i];
		if (!has_value(key))
			continue;
		if (const auto* known = find_key(kGlobalKeys, key))
			take_key(*known, key.values[0], content);
	}
}

void
read_password_section(const driver_parameter& section,
	std::vector<TUserRecord>& users)
{
	for (int32 i = 0; i < section.parameter_count; i++) {
		const driver_parameter& key = section.parameters[i];
		// A name given twice makes two records; nothing is merged here.
		if (has_value(key))
			users.push_back(TUserRecord{key.name, key.values[0]});
	}
}

std::optional<TShareRecord>
read_share_section(const driver_parameter& section)
{
	TShareRecord share;
	share.name = section.name;
	bool hasPath = false;
	for (int32 i = 0; i < section.parameter_count; i++) {
		const driver_parameter& key = section.parameters[i];
		if (!has_value(key))
			continue;
		if (const auto* known = find_key(kShareKeys, key)) {
			take_key(*known, key.values[0], share);
			// Flag keys have a null text member, so only the path key matches; later keys leave
			// hasPath set.
			hasPath = hasPath || known->text == kPathKey.text;
		}
	}
	if (!hasPath)
		return std::nullopt;
	return share;
}

void
read_settings(const driver_settings& tree, TSettingsContent& content)
{
	// Sections may repeat: "writable yes" in one global section and "writable no" in the next
	// leave it false.
	for (int32 i = 0; i < tree.parameter_count; i++) {
		const driver_parameter& section = tree.parameters[i];
		switch (section_kind(section)) {
		case settings_section::global:
			read_global_section(section, content);
			break;
		case settings_section::password:
			read_password_section(section, content.users);
			break;
		case settings_section::share:
			if (auto share = read_share_section(section))
				content.shares.push_back(std::move(*share));
			break;
		}
	}
}
