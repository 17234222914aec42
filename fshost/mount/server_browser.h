// The LAN browser of tamsel-mount: listens for the announcements that
// servers broadcast on UDP port 4991 and lists the servers heard. It sends
// nothing.
#ifndef TAMSEL_FSHOST_SERVER_BROWSER_H
#define TAMSEL_FSHOST_SERVER_BROWSER_H

#include <SupportDefs.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>

namespace fshost {

constexpr uint16 kAnnouncementPort = 4991;

struct server_announcement {
	bool hello = false;  // false: the server says goodbye
	std::string comment;
	std::string shares;  // the share names joined by ",", as sent
};

// Reads one datagram, exactly the bytes received; false when it is not an
// announcement.
bool parse_announcement(std::string_view datagram,
	server_announcement* announcement);

// The servers heard so far, by address.
class TServerList {
public:
	enum change {
		kNone,
		kAdded,
		kChanged,
		kRemoved
	};

	change Apply(const std::string& address,
		const server_announcement& announcement);

	// One line per server, in the order of their addresses.
	std::string Lines() const;
	static std::string Line(const std::string& address,
		const server_announcement& announcement);
	// What --watch prints for a change: "+ " and the server's line, "- " and
	// its address, or nothing.
	static std::string ChangeLine(change what, const std::string& address,
		const server_announcement& announcement);
	size_t Count() const { return fServers.size(); }

private:
	std::map<std::string, server_announcement> fServers;
};

// --list: listens for waitSeconds and prints the servers heard to out.
// --watch (watch true): prints every change until SIGINT or SIGTERM.
// B_OK, or B_ERROR with a reason in *error when the port cannot be had.
status_t browse_servers(bool watch, double waitSeconds, FILE* out,
	std::string* error);

}  // namespace fshost

#endif
