/*
 * Carries one mount's TLS choice from the options to the messages for the user. Prepare turns the
 * options into client settings and hands the resulting client to the endpoint layer; Mismatch and
 * FailureText later read the refusal that client holds. Mounted stores a fingerprint met for the
 * first time, so it belongs after a mount that succeeded. Without the tls option fClient stays
 * null, and the later calls have nothing to report or record.
 */
#include "tls_mount.h"

#include "known_servers.h"
#include "mount_parameters.h"

namespace fshost {

TTlsMount::~TTlsMount()
{
	// The endpoint layer holds a bare pointer, so it must let go before fClient is destroyed.
	if (fClient != nullptr)
		set_endpoint_tls(nullptr);
}

status_t
TTlsMount::Prepare(const mount_options& options, std::string* error)
{
	if (!options.tls)
		return B_OK;
	fServer = server_host(options.server);
	fPort = server_port(options);
	fKnownServers = !options.knownServersFile.empty()
		? options.knownServersFile
		: default_known_servers_path();

	tls_client_settings settings;
	settings.server_name = fServer;
	settings.ca_file = options.caFile;
	settings.pinned_fingerprint = options.fingerprint;
	// A given fingerprint or CA file bypasses the known-servers lookup, which leaves fFirstUse
	// false and nothing to record.
	if (!options.fingerprint.empty()) {
		fExpectedFrom = "-o fingerprint";
	} else if (options.caFile.empty()) {
		if (find_known_server(fKnownServers, fServer, fPort,
				&settings.pinned_fingerprint, error)
			!= B_OK)
			return B_ERROR;
		// A lookup that succeeds but yields no fingerprint means an unknown server, not an error.
		fFirstUse = settings.pinned_fingerprint.empty();
		fExpectedFrom = fKnownServers;
	}
	fClient = TTlsClient::Make(settings, error);
	if (fClient == nullptr)
		return B_ERROR;
	set_endpoint_tls(fClient.get());
	return B_OK;
}

bool
TTlsMount::Mismatch() const
{
	return fClient != nullptr
		&& fClient->Refusal() == tls_refusal::fingerprint_mismatch;
}

std::string
TTlsMount::FailureText() const
{
	if (fClient == nullptr)
		return "";
	const std::string server = fServer + " port " + std::to_string(fPort);
	switch (fClient->Refusal()) {
	case tls_refusal::none:
		return "";
	case tls_refusal::plain_server:
		return server
			+ " speaks the plain protocol, not TLS: give the server's TLS "
			  "port (-p), or leave out -o tls";
	case tls_refusal::fingerprint_mismatch:
		return "the server " + server + " showed the certificate "
			+ fClient->Offered() + ", but " + fExpectedFrom + " expects "
			+ fClient->Expected()
			+ ". Someone may be posing as the server, or its key was "
			  "changed. If the change is known to be right, edit "
			+ (fExpectedFrom == fKnownServers
					? fKnownServers + " (the line of " + fServer + " "
						+ std::to_string(fPort) + ")"
					: std::string("the mount's fingerprint option"));
	case tls_refusal::handshake:
		return "the TLS handshake with " + server
			+ " failed: " + fClient->RefusalText();
	}
	return "";
}

void
TTlsMount::Mounted(FILE* out)
{
	if (fClient == nullptr || !fFirstUse)
		return;
	const std::string fingerprint = fClient->Expected();
	std::string error;
	// Failing to record only warns, since the mount already stands.
	if (record_known_server(fKnownServers, fServer, fPort, fingerprint, &error)
		!= B_OK) {
		fprintf(out, "tamsel-mount: warning: %s\n", error.c_str());
		return;
	}
	fprintf(out,
		"tamsel-mount: first connection to %s port %u: its certificate %s is "
		"recorded in %s\n",
		fServer.c_str(), static_cast<unsigned>(fPort), fingerprint.c_str(),
		fKnownServers.c_str());
}

}  // namespace fshost
