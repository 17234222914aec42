// One TCP endpoint of the host's stream module, over a Linux socket.
// The add-on sees these through the module table; the numbers it passes
// (address layout, option codes, results) are translated here.
#ifndef TAMSEL_FSHOST_TCP_ENDPOINT_H
#define TAMSEL_FSHOST_TCP_ENDPOINT_H

#include <SupportDefs.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "busy_poll.h"

namespace fshost {

// Values of the add-on's world.
constexpr int32 kFamilyInet = 1;
// The 32-byte address of an IPv6 server: length, family, port in network
// order, flow information, the 16-byte address, the scope (interface) id in
// little-endian order, zeros.
constexpr int32 kFamilyInet6 = 5;
constexpr int32 kTypeStream = 1;
constexpr int32 kSocketAddressSize = 32;
constexpr int32 kOptionLevelEndpoint = -1;
constexpr int32 kOptionNonBlocking = 0x40000009;

typedef void (*notification_callback)(int32, int32, int32, void*);

class TTcpEndpoint {
public:
	// Creates an IPv4 stream socket; null with *result set on failure.
	static TTcpEndpoint* Open(int32 family, int32 type, int32 protocol,
		status_t* result);

	~TTcpEndpoint();

	TTcpEndpoint(const TTcpEndpoint&) = delete;
	TTcpEndpoint& operator=(const TTcpEndpoint&) = delete;

	status_t Close();
	status_t Connect(const void* address, int32 length);
	status_t SetOption(int32 level, int32 option, const void* value,
		int32 length);

	// Bytes that a receive can take without blocking; 0 when none are
	// there yet. A connection that has ended or failed reports 1, so that
	// the next receive sees the end at once instead of the caller waiting
	// out its time-out.
	int32 Readable();
	// As Readable, waiting up to timeout microseconds for data, the end of
	// the stream or cancel_endpoint_waits.
	int32 WaitReadable(bigtime_t timeout);

	ssize_t Receive(void* buffer, size_t length, int32 flags);
	ssize_t Send(const void* buffer, size_t length, int32 flags);

	status_t RequestNotification(int32 event, notification_callback callback,
		void* cookie);
	status_t CancelNotification(int32 event, void* cookie);
	size_t CountNotifications() const;

	int Descriptor() const { return fFd; }

private:
	explicit TTcpEndpoint(int fd);
	status_t ConnectResultSoFar() const;
	// The socket is made anew for an address of another family, keeping its
	// options.
	status_t UseFamily(int family);
	// The first wait after a send busy-polls for the answer before it
	// sleeps.
	int32 BusyPollForAnswer() const;

	struct notification {
		int32 event;
		notification_callback callback;
		void* cookie;
	};

	int fFd;
	// Set by a send, cleared by the next wait.
	std::atomic<bool> fAnswerAwaited{false};
	// Of the caller that receives (one at a time).
	TBusyPollPolicy fBusyPoll;
	mutable std::mutex fLock;
	std::vector<notification> fNotifications;
};

// The add-on's 32-byte address: length, family, port and IPv4 address in
// network order, zeros. Returns false when the layout is not one of ours.
bool decode_socket_address(const void* address, int32 length,
	struct sockaddr_in* out);
void encode_socket_address(uint32 ipv4NetworkOrder, uint16 portNetworkOrder,
	uint8 out[kSocketAddressSize]);
// Either layout, IPv4 or IPv6; *length is the size of *out that counts.
bool decode_any_socket_address(const void* address, int32 length,
	sockaddr_storage* out, socklen_t* outLength);
// An IPv4 or IPv6 address; false for any other family.
bool encode_any_socket_address(const sockaddr* address,
	uint8 out[kSocketAddressSize]);

// Ends every wait of every endpoint at once, and every later one: the mount
// is going away, and what waits for its server is not wanted any more. New
// endpoints are refused. resume_endpoint_waits undoes it (for tests).
void cancel_endpoint_waits();
void resume_endpoint_waits();

// Waits until the socket is ready for the poll events, the deadline
// (system_time) passes or cancel_endpoint_waits is called: 1 when ready, 0
// when not, a negative code when the wait itself failed.
int32 wait_for_socket(int fd, short events, bigtime_t deadline);
// The deadline of a wait of timeout microseconds from now.
bigtime_t wait_deadline(bigtime_t timeout);
// Busy-polls the socket for input for kBusyPollTime; true when some came.
bool busy_poll_for_input(int fd);

// Linux errno to the add-on's code.
status_t errno_to_status(int error);

// Linux errno of a failed connect to the add-on's code.
status_t translate_connect_error(int error);

}  // namespace fshost

#endif
