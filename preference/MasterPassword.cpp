/*
 * Keeps the master password as one key line in a settings file. Storing converts the plain entry
 * to its stored form, quotes it and replaces the file whole; reading parses the file and hands
 * that form back. The set-up checks an entry before storing, so a refused one leaves the file
 * untouched.
 */
#include "MasterPassword.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <unistd.h>

#include "AtomicFile.h"
#include "settings_write.h"
#include "StoredForm.h"
#include "TerminalInput.h"
#include "driver_settings.h"
#include "settings_handle.h"

namespace {

bool
prompt_line(FILE* in, FILE* out, const char* prompt, std::string& line)
{
	std::fputs(prompt, out);
	std::fflush(out);
	TEchoOff quiet(fileno(in));
	const bool got = read_text_line(in, &line);
	// With echo off the typed Enter does not show, so this newline ends the prompt's line.
	std::fputs("\n", out);
	return got;
}

}  // namespace

std::string
folder_of(const std::string& path)
{
	const std::string::size_type slash = path.rfind('/');
	if (slash == std::string::npos)
		return ".";
	// For "/a.conf" the slash is at 0, and the cut below would give an empty text.
	if (slash == 0)
		return "/";
	return path.substr(0, slash);
}

std::string
master_password_path(const std::string& settingsPath)
{
	return folder_of(settingsPath) + "/" + kMasterPasswordLeaf;
}

std::string
read_master_password(const std::string& file)
{
	const TSettingsHandle settings(file.c_str());
	const driver_settings* tree = get_driver_settings(settings.handle);
	if (tree == nullptr)
		return std::string();
	std::string stored;
	// The loop does not stop at a match: the last key with a value wins, and one without a value
	// leaves an earlier result standing.
	for (int32 i = 0; i < tree->parameter_count; i++) {
		const driver_parameter& key = tree->parameters[i];
		if (std::strcmp(key.name, kMasterPasswordKey) == 0
			&& key.value_count > 0)
			stored = key.values[0];
	}
	return stored;
}

int
store_master_password(const std::string& file, std::string_view plain)
{
	if (plain.empty())
		return EINVAL;
	const std::string stored = stored_form(plain);
	if (stored.empty())
		return ENOMEM;
	const std::string text = std::string(kMasterPasswordKey) + " "
		+ quoted_word(stored) + "\n";
	// The exact mode narrows an existing file too; the default mode would keep its old
	// permissions.
	return replace_file(file, text, TFileMode{true, 0600});
}

int
set_master_password_from(FILE* in, FILE* out, FILE* errors,
	const std::string& file)
{
	std::string password;
	if (isatty(fileno(in))) {
		std::string again;
		if (!prompt_line(in, out, "New master password: ", password)
			|| !prompt_line(in, out, "Retype the master password: ", again)) {
			std::fputs("tamsel-preference: no master password given.\n",
				errors);
			return 1;
		}
		// Two empty entries pass this test; the empty check below catches them, as it does an
		// empty piped line.
		if (password != again) {
			std::fputs("tamsel-preference: the two entries differ; "
					   "nothing was stored.\n",
				errors);
			return 1;
		}
	} else if (!read_text_line(in, &password)) {
		std::fputs("tamsel-preference: no master password on standard input.\n",
			errors);
		return 1;
	}
	if (password.empty()) {
		std::fputs("tamsel-preference: the master password must not be "
				   "empty.\n",
			errors);
		return 1;
	}
	if (const int error = store_master_password(file, password)) {
		std::fprintf(errors,
			"tamsel-preference: cannot store the master "
			"password in \"%s\": %s\n",
			file.c_str(), std::strerror(error));
		return 1;
	}
	std::fprintf(out, "Master password stored in \"%s\".\n", file.c_str());
	return 0;
}
