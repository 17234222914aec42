#include "SettingsText.h"

namespace {

const char* flag_word(bool on)
{
	return on ? "yes" : "no";
}

void append_global(std::string& text, const TSettingsContent& content)
{
	text += "global {\n";
	text += "\tlogfile = " + quoted_word(content.logfile) + "\n";
	text += "\tcomment = " + quoted_word(content.comment) + "\n";
	text += std::string("\tbrowsable = ") + flag_word(content.browsable) + "\n";
	text += std::string("\twritable = ") + flag_word(content.writable) + "\n";
	text += std::string("\tguest_ok = ") + flag_word(content.guest_ok) + "\n";
	text += "}\n\n";
}

void append_users(std::string& text, const std::vector<TUserRecord>& users)
{
	text += "password {\n";
	for (const TUserRecord& user : users)
		text += "\t" + quoted_word(user.name) + " = " + quoted_word(user.password) + "\n";
	text += "}\n\n";
}

void append_share(std::string& text, const TShareRecord& share)
{
	text += quoted_word(share.name) + " {\n";
	text += "\tpath = " + quoted_word(share.path) + "\n";
	text += "\tuser = " + quoted_word(share.users) + "\n";
	text += std::string("\twritable = ") + flag_word(share.writable) + "\n";
	text += std::string("\tguest_ok = ") + flag_word(share.guest) + "\n";
	text += "}\n\n";
}

} // namespace

std::string quoted_word(std::string_view value)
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

std::string settings_text(const TSettingsContent& content)
{
	std::string text;
	append_global(text, content);
	append_users(text, content.users);
	for (const TShareRecord& share : content.shares)
		append_share(text, share);
	return text;
}
