#ifndef TAMSEL_TESTS_TEMP_SETTINGS_FILE_H
#define TAMSEL_TESTS_TEMP_SETTINGS_FILE_H

#include <string>

// A settings file in a fresh temporary folder, removed with the object.
class TTempSettingsFile {
public:
	explicit TTempSettingsFile(const std::string& text,
		const std::string& fileName = "tamsel.conf");
	~TTempSettingsFile();
	TTempSettingsFile(const TTempSettingsFile&) = delete;
	TTempSettingsFile& operator=(const TTempSettingsFile&) = delete;

	bool Ok() const { return fOk; }
	const char* Path() const { return fPath.c_str(); }

private:
	std::string fDir;
	std::string fPath;
	bool fOk = false;
};

#endif
