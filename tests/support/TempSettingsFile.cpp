/*
 * Writes a settings text into a new folder of its own and removes both with the object; fOk turns
 * true only after a complete write.
 */
#include "TempSettingsFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

TTempSettingsFile::TTempSettingsFile(const std::string& text,
	const std::string& fileName)
{
	char templ[] = "/tmp/tamsel-settings-XXXXXX";
	if (mkdtemp(templ) == nullptr)
		return;
	fDir = templ;
	fPath = fDir + "/" + fileName;
	const int fd = open(fPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
	if (fd < 0)
		return;
	const ssize_t written = write(fd, text.data(), text.size());
	close(fd);
	fOk = written == static_cast<ssize_t>(text.size());
}

TTempSettingsFile::~TTempSettingsFile()
{
	// The file goes first, since rmdir() removes only empty folders.
	if (!fPath.empty())
		unlink(fPath.c_str());
	if (!fDir.empty())
		rmdir(fDir.c_str());
}
