// The known-servers file: the fingerprint each TLS server showed at its
// first mount, one line per server and port ("SERVER PORT SHA256:..."),
// as ssh keeps known hosts. Lines starting with "#" are comments.
#ifndef TAMSEL_FSHOST_KNOWN_SERVERS_H
#define TAMSEL_FSHOST_KNOWN_SERVERS_H

#include <SupportDefs.h>

#include <string>

namespace fshost {

#ifndef TAMSEL_SYSTEM_KNOWN_SERVERS
#define TAMSEL_SYSTEM_KNOWN_SERVERS "/etc/tamsel/known_servers"
#endif

// root's is the system's file; everyone else's is in their home folder.
std::string default_known_servers_path();

// The fingerprint recorded for the server and port; empty when there is
// none (or no file). B_ERROR with the reason when the file is unreadable.
status_t find_known_server(const std::string& path, const std::string& server,
	uint16 port, std::string* fingerprint, std::string* error);

// Appends the server's line, making the file's folder (0700) when missing.
status_t record_known_server(const std::string& path, const std::string& server,
	uint16 port, const std::string& fingerprint, std::string* error);

}  // namespace fshost

#endif
