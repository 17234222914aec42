// The TLS side of one mount: how the server's certificate is checked (the
// fingerprint given, the CA file given, or the known-servers file with
// trust on first use), and what the user is told about it.
#ifndef TAMSEL_FSHOST_TLS_MOUNT_H
#define TAMSEL_FSHOST_TLS_MOUNT_H

#include <SupportDefs.h>

#include <cstdio>
#include <memory>
#include <string>

#include "mount_options.h"
#include "tls_client.h"

namespace fshost {

class TTlsMount {
public:
	TTlsMount() = default;
	// The endpoint module speaks plain TCP again.
	~TTlsMount();

	TTlsMount(const TTlsMount&) = delete;
	TTlsMount& operator=(const TTlsMount&) = delete;

	// Without -o tls nothing happens. Otherwise every endpoint opened from
	// now on speaks TLS and checks the server as the options say.
	status_t Prepare(const mount_options& options, std::string* error);

	// After a failed mount: the reason when it was the TLS layer's (the
	// wrong server, a plain server, a failed handshake); empty otherwise.
	std::string FailureText() const;
	// The server showed another certificate than the one expected.
	bool Mismatch() const;

	// After the mount: a server seen for the first time is recorded, and
	// the user told on `out`.
	void Mounted(FILE* out);

	const TTlsClient* Client() const { return fClient.get(); }

private:
	std::unique_ptr<TTlsClient> fClient;
	std::string fServer;
	uint16 fPort = 0;
	std::string fKnownServers;
	// Where the expected fingerprint comes from, for the messages.
	std::string fExpectedFrom;
	bool fFirstUse = false;
};

}  // namespace fshost

#endif
