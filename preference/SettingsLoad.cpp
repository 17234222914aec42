#include "SettingsLoad.h"

#include "driver_settings.h"
#include "settings_model.h"

namespace {

// The section names, and the keys with a value of every section but the
// users', as the editor reports what it reads.
void
print_tree(const driver_settings& tree, FILE* log)
{
	for (int32 i = 0; i < tree.parameter_count; i++) {
		const driver_parameter& section = tree.parameters[i];
		std::fprintf(log, "name = %s  parameter_count = %d\n", section.name,
			static_cast<int>(section.parameter_count));
		if (section_kind(section) == settings_section::password)
			continue;
		for (int32 k = 0; k < section.parameter_count; k++) {
			const driver_parameter& key = section.parameters[k];
			if (has_value(key))
				std::fprintf(log, "  %s = %s\n", key.name, key.values[0]);
		}
	}
}

void
store_passwords(std::vector<TUserRecord>& users, size_t from, FILE* errors,
	const TStoredTest& isStored, const TPasswordStorer& store)
{
	for (size_t i = from; i < users.size(); i++) {
		TUserRecord& user = users[i];
		if (isStored(user.password))
			continue;
		std::string stored = store(user.password);
		if (stored.empty())
			std::fprintf(errors,
				"The password of \"%s\" could not be "
				"turned into its stored form; it stays as it was.\n",
				user.name.c_str());
		else
			user.password = std::move(stored);
	}
}

}  // namespace

void
apply_settings_tree(const driver_settings& tree, TSettingsContent& content,
	FILE* log, FILE* errors, const TStoredTest& isStored,
	const TPasswordStorer& store)
{
	print_tree(tree, log);
	const size_t usersBefore = content.users.size();
	read_settings(tree, content);
	store_passwords(content.users, usersBefore, errors, isStored, store);
}
