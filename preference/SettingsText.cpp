/*
 * Builds the settings file as one string, section by section, without touching the disk. Names,
 * paths and other free text pass through quoted_word(), while flags are written as bare words that
 * flag_value() can read back. Section names of shares are quoted too, so a name with a space stays
 * one word.
 */
#include "SettingsText.h"

namespace {

const char*
flag_word(bool on)
{
	return on ? "yes" : "no";
}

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

void
append_global(std::string& text, const TSettingsContent& content)
{
	text += "global {\n";
	append_line(text, "logfile", quoted_word(content.logfile));
	append_line(text, "comment", quoted_word(content.comment));
	append_line(text, "browsable", flag_word(content.browsable));
	append_line(text, "writable", flag_word(content.writable));
	append_line(text, "guest_ok", flag_word(content.guest_ok));
	text += "}\n\n";
}

void
append_users(std::string& text, const std::vector<TUserRecord>& users)
{
	text += "password {\n";
	// Here the user's name is itself the key, so it needs quoting like a value.
	for (const TUserRecord& user : users)
		append_line(text, quoted_word(user.name), quoted_word(user.password));
	text += "}\n\n";
}

void
append_share(std::string& text, const TShareRecord& share)
{
	text += quoted_word(share.name);
	text += " {\n";
	append_line(text, "path", quoted_word(share.path));
	// The key is "user", in the singular, though it holds the whole list; the loader reads it
	// under that name.
	append_line(text, "user", quoted_word(share.users));
	append_line(text, "writable", flag_word(share.writable));
	append_line(text, "guest_ok", flag_word(share.guest));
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
		// For example, the five characters a"b\c become a\"b\\c, nine characters with the outer
		// quotes.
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
	std::string text;
	append_global(text, content);
	append_users(text, content.users);
	for (const TShareRecord& share : content.shares)
		append_share(text, share);
	return text;
}
