// What the editor saves is what the real server reads: a user and a share
// made in the windows log in to tamseld.
#include <csignal>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <Button.h>
#include <MenuField.h>
#include <TextControl.h>

#include "Frame.h"
#include "Global.h"
#include "LoginText.h"
#include "Password.h"
#include "Preference.h"
#include "editor_fixture.h"

namespace {

// Reads exactly `length` bytes, waiting at most 10 seconds for each piece.
bool
read_exactly(int fd, uint8* data, size_t length)
{
	while (length > 0) {
		pollfd ready{fd, POLLIN, 0};
		// Hang-up also counts as ready and is left to read() to report. A timeout (0) or an error
		// (-1) fails the whole read. The 10 seconds start afresh for each piece, so a slow but
		// steady sender is not cut off.
		if (poll(&ready, 1, 10000) != 1)
			return false;
		// A stream socket may hand over fewer bytes than asked for, hence the loop. A result of 0
		// means that the other side closed before `length` bytes had come.
		const ssize_t got = read(fd, data, length);
		if (got <= 0)
			return false;
		data += got;
		length -= static_cast<size_t>(got);
	}
	return true;
}

// Reads one frame: the fixed-size header first, because only it tells how many payload bytes
// follow. The header is checked before its length sizes `payload`. On false, `header` and
// `payload` may be partly filled and must not be used.
bool
read_reply(int fd, frame_header& header, std::string& payload)
{
	uint8 raw[kFrameHeaderSize];
	if (!read_exactly(fd, raw, sizeof raw))
		return false;
	header = decode_frame_header(raw);
	if (check_frame_header(header, kReplyMagic) != B_OK)
		return false;
	payload.resize(header.length);
	return read_exactly(fd, reinterpret_cast<uint8*>(payload.data()),
		header.length);
}

// Runs "tamseld inetd" on one end of a socket pair, logs in and returns the
// reply status (or -1 when no reply came).
int
login_status(const std::string& settings, const std::string& login)
{
	int ends[2];
	if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
		return -1;
	const pid_t server = fork();
	if (server == 0) {
		// The server talks over its standard input and output, so both become the same socket. The
		// child then closes both original descriptors; if it kept the client's end open, it would
		// not see the end of input when the parent closes its own.
		dup2(ends[1], 0);
		dup2(ends[1], 1);
		close(ends[0]);
		close(ends[1]);
		execl(TAMSELD, TAMSELD, "inetd", "--config", settings.c_str(),
			static_cast<char*>(nullptr));
		_exit(127);
	}
	// With the parent's copy closed, a server that dies shows up at once as end of stream instead
	// of as a 10 second timeout.
	close(ends[1]);
	int status = -1;
	frame_header header;
	std::string payload;
	if (read_reply(ends[0], header, payload) && payload == kGreeting) {
		// The login goes out only after the exact greeting. A short write counts as a failure,
		// which leaves `status` at -1.
		uint8 frame[kFrameAreaSize];
		size_t length = 0;
		if (build_request(kCommandLogin, login.data(), login.size(), frame,
				sizeof frame, &length)
				== B_OK
			&& write(ends[0], frame, length) == static_cast<ssize_t>(length)
			&& read_reply(ends[0], header, payload))
			status = header.code;
	}
	// Closing the socket gives the server its end of input. It then has 1000 waits of 10 ms, about
	// 10 seconds, to exit before it is killed; either way it is reaped and the reply status is
	// returned.
	close(ends[0]);
	for (int waited = 0; waited < 1000; waited++) {
		if (waitpid(server, nullptr, WNOHANG) == server)
			return status;
		usleep(10000);
	}
	kill(server, SIGKILL);
	waitpid(server, nullptr, 0);
	return status;
}

// Each script step waits for the visible effect of the click before it, such as the dialog closing
// or the new share's fields being enabled. The last wait holds the script until the settings file
// exists, because login_status() hands that file to the server.
TEST_F(EditorTest, TheServerAdmitsAUserMadeInTheEditor)
{
	SetMasterPassword("pw");
	const std::string share = fFolder + "/share";
	ASSERT_EQ(mkdir(share.c_str(), 0755), 0);
	const std::string log = fFolder + "/tamseld.log";
	TUiScript script;
	Unlock(script, "pw");
	script
		.Then("a user",
			[log] {
				type_text(text_field("LogFile"), log.c_str());
				click(main_button("NewUser"));
			})
		.When(
			"the dialog", [] { return !PasswordWindow->IsHidden(); },
			[] {
				type_text(password_field("UserName"), "alice");
				type_text(password_field("Password"), "Apple Pie");
				type_text(password_field("Retype"), "Apple Pie");
				click(password_button("OKButton"));
			})
		.When(
			"a share", [] { return PasswordWindow->IsHidden(); },
			[] { click(main_button("NewShare")); })
		.When(
			"its fields", [] { return text_field("ShareName")->IsEnabled(); },
			[share] {
				type_text(text_field("ShareName"), "docs");
				type_text(text_field("SharePath"), share.c_str());
				type_text(share_users_field(), "alice");
				click(main_button("ApplyShare"));
			})
		.When(
			"Save",
			[] { return std::string(share_field()->ShownLabel()) == "docs"; },
			[] { click(main_button("OKButton")); })
		.WaitFor("the file", [this] { return ReadSettings() != "(no file)"; });
	RunEditor(script);

	// A login reads user@password@share. After the one good login, each case spoils a single part:
	// the password's letter case, the share, then the user. All three must get the same refusal,
	// and each case runs a server of its own.
	const struct {
		const char* login;
		int status;
	} cases[] = {
		{"alice@Apple Pie@docs", kReplyOk},
		{"alice@apple pie@docs", kReplyLoginRefused},
		{"alice@Apple Pie@music", kReplyLoginRefused},
		{"bob@Apple Pie@docs", kReplyLoginRefused},
	};
	for (const auto& c : cases)
		EXPECT_EQ(login_status(fSettings, c.login), c.status) << c.login;
}

}  // namespace
