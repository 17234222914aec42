// Replacing a file so that it is never lost: the new text goes to a
// temporary file in the same folder, which is flushed to disk and then
// renamed over the old one. A failure at any step leaves the old file as it
// was.
#ifndef TAMSEL_PREFERENCE_ATOMICFILE_H
#define TAMSEL_PREFERENCE_ATOMICFILE_H

#include <string>
#include <string_view>

#include <sys/types.h>

// The permissions the written file gets.
struct TFileMode {
	// false: an existing file keeps its permissions (and, where the process
	// may, its owner); a new one gets 0666 less the process's umask.
	// true: the file gets exactly `mode`, whether it existed or not.
	bool exact = false;
	mode_t mode = 0;
};

// Writes `text` to `path`. Returns 0 on success, or the errno value of the
// step that failed.
int replace_file(const std::string& path, std::string_view text,
	TFileMode fileMode = {});

// Writes `text` to `path` where opening it for writing would succeed:
// a file that exists but may not be written gives that errno and is left
// alone. The file is replaced through a temporary file as replace_file does;
// where its folder refuses new files, an existing file is written in place
// instead (emptied, written and synced), and a write that fails part-way
// puts the old text back. Returns 0 or the errno value of the failed step.
int save_file(const std::string& path, std::string_view text);

// 0 when `path` names no file or one that may be opened for writing; else
// the errno value that opening it for writing gives.
int check_writable(const std::string& path);

// Reads a whole file into `text`. Returns 0 or an errno value.
int read_whole_file(const std::string& path, std::string& text);

// Keeps a copy of `path` as `path` + ".bak", with the same permissions.
// Returns 0 or an errno value.
int keep_backup_copy(const std::string& path);

#endif
