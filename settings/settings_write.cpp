#include "settings_write.h"

namespace {

// One line of a section: a tab, the key, " = ", the value and a line end.
void
append_line(std::string& text, std::string_view key, std::string_view value)
{
	text += '\t';
	text += key;
	text += " = ";
	text += value;
	text += '\n';
}

// Every key of the table, in its order: flags bare, texts quoted.
template <class Record, size_t N>
void
append_keys(std::string& text, const settings_key<Record> (&keys)[N],
	const Record& record)
{
	for (const settings_key<Record>& key : keys) {
		append_line(text, key.name,
			key.IsFlag() ? std::string(flag_word(record.*key.flag))
						 : quoted_word(record.*key.text));
	}
}

void
append_users(std::string& text, const std::vector<TUserRecord>& users)
{
	text += kPasswordSection;
	text += " {\n";
	for (const TUserRecord& user : users)
		append_line(text, quoted_word(user.name), quoted_word(user.password));
	text += "}\n\n";
}

}  // namespace

std::string
quoted_word(std::string_view value)
{
	std::string word;
	word.reserve(value.size() + 2);
	word += '"';
	for (const char c : value) {
		if (c == '"' || c == '\\')
			word += '\\';
		word += c;
	}
	word += '"';
	return word;
}

std::string
settings_text(const TSettingsContent& content)
{
	std::string text = kGlobalSection;
	text += " {\n";
	append_keys(text, kGlobalKeys, content);
	text += "}\n\n";
	append_users(text, content.users);
	for (const TShareRecord& share : content.shares) {
		text += quoted_word(share.name);
		text += " {\n";
		append_keys(text, kShareKeys, share);
		text += "}\n\n";
	}
	return text;
}
