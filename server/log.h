// The server log LOG: one file shared by every thread. Each line is one
// event, written whole with a single write and never interleaved with the
// lines of other threads. Until the log is opened, and when no file is
// named, lines are dropped.
#ifndef TAMSEL_SERVER_LOG_H
#define TAMSEL_SERVER_LOG_H

#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

class TLog {
public:
	TLog() = default;
	~TLog();

	TLog(const TLog&) = delete;
	TLog& operator=(const TLog&) = delete;

	// Opens (creates with 0664, or empties) the file. False when no path is
	// given or the file cannot be opened; logging is then off.
	bool Open(const char* path);
	// Opens the file again without emptying it, for a log that was moved
	// away by a rotation. When it cannot be opened the old file is kept and
	// false is returned with errno set.
	bool Reopen(const char* path);
	void Close();
	bool IsOpen() const { return fFd >= 0; }

	// Writes the pieces, in order, as one line.
	template <typename... Pieces>
	void Line(const Pieces&... pieces)
	{
		if (!IsOpen())
			return;
		std::ostringstream line;
		(line << ... << pieces);
		Write(line.str());
	}

private:
	void Write(std::string_view text);
	// Lines are always appended, so that a file truncated in place by a
	// rotation (copytruncate) is continued from its new end.
	static int OpenFile(const char* path, int extraFlags);

	std::mutex fLock;
	// Written under fLock; read without it only to skip building a line
	// that would be dropped (connection threads may log while the server
	// closes the log at its end).
	std::atomic<int> fFd{-1};
};

// Control bytes in a line (a peer's text or a file name may hold a newline)
// are written as \xNN, so that one event always stays one line.
std::string escape_log_text(std::string_view text);

// Writes all of the text to the descriptor, going on after short writes
// and interruptions; false when the descriptor fails.
bool write_whole(int fd, std::string_view text);

extern TLog LOG;

#endif
