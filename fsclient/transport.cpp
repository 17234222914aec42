// Requests and replies over the endpoint module: connection set-up with the
// greeting and login, one request per send, replies with time-outs, header
// checks, LZO decompression and the drain after a broken reply.
#include "tamsel.h"

#include <Frame.h>

#include <stdint.h>
#include <string.h>

namespace {

constexpr int32 kDrainChunk = 4096;
// A drain takes what has arrived, up to this much: a peer that never stops
// sending does not hold the caller, whose connection is closed afterwards.
constexpr int32 kMostDrained = 16 * kMaxPayload;
constexpr bigtime_t kForever = INT64_MAX;

status_t
fail_connect(bone_endpoint** slot, status_t result)
{
	close_connection(slot);
	return result;
}

status_t
set_nonblocking(bone_endpoint* ep, int32 on)
{
	return mod_bone_ep->setsockopt(ep, BONE_SOL_ENDPOINT, BONE_SO_NONBLOCK, &on,
		sizeof(on));
}

bool
connect_under_way(status_t result)
{
	return result == B_OK || result == BE_EISCONN || result == BE_EINPROGRESS
		|| result == BE_EALREADY;
}

// Whatever the server is still sending is of no use: the caller closes the
// connection.
status_t
deadline_passed()
{
	dprintf(TAMSEL_PREFIX "   REQUEST DEADLINE PASSED.\n");
	return B_IO_ERROR;
}

// A receive that failed because the server could not be reached at all (a
// connect still under way fails on the first receive) says so; every other
// end of the stream is an I/O error.
status_t
stream_failure(ssize_t got)
{
	if (got == BE_ECONNREFUSED || got == BE_EHOSTUNREACH
		|| got == BE_ENETUNREACH)
		return static_cast<status_t>(got);
	return B_IO_ERROR;
}

// Receives exactly length bytes into buffer, waiting up to the time-out for
// each piece and never past the deadline. B_TIMED_OUT when nothing came in
// time, B_IO_ERROR (after the drain and the "EIO <step>" line, and with
// *lost set) when the stream ended or failed, B_IO_ERROR when the deadline
// passed.
status_t
receive_exactly(bone_endpoint* ep, uint8* buffer, size_t length,
	bigtime_t timeout, bigtime_t deadline, int step, uint8* lost)
{
	size_t count = 0;
	while (count < length) {
		if (timeout <= 0)
			return B_TIMED_OUT;
		const bigtime_t left = deadline - system_time();
		if (left <= 0)
			return deadline_passed();
		const bool cut = left < timeout;
		if (wait_recv(ep, cut ? left : timeout) <= 0)
			return cut ? deadline_passed() : B_TIMED_OUT;
		const ssize_t got = receive(ep, buffer + count, length - count);
		if (got <= 0) {
			clear_buff(ep);
			dprintf(TAMSEL_PREFIX "   EIO %d\n", step);
			*lost = 1;
			return stream_failure(got);
		}
		count += static_cast<size_t>(got);
	}
	return B_OK;
}

}  // namespace

void
close_connection(bone_endpoint** slot)
{
	if (*slot == nullptr)
		return;
	mod_bone_ep->close(*slot);
	mod_bone_ep->free(*slot);
	*slot = nullptr;
}

void
end_failed_exchange(bone_endpoint** slot, const reply_info* last)
{
	if (last == nullptr || last->more != 0)
		close_connection(slot);
}

status_t
connect_to_server(vol_info* vol, bone_endpoint** slot)
{
	return connect_with_buffers(vol, slot, &vol->bufs);
}

status_t
connect_with_buffers(vol_info* vol, bone_endpoint** slot, xfer_buffers* bufs)
{
	*slot = nullptr;
	// Connections are made by several threads at once: each works on a copy
	// of the address.
	bone_sockaddr_in address = vol->parms.addr;
	address.sin_len = BONE_SOCKADDR_SIZE;

	// Why an endpoint could not be had (too many open files, say) is the
	// module's to tell.
	const status_t opened = mod_bone_ep->open(slot, BONE_AF_INET,
		BONE_SOCK_STREAM, 0);
	if (opened != B_OK || *slot == nullptr) {
		*slot = nullptr;
		return opened < 0 ? opened : BE_ENOSYS;
	}
	if (set_nonblocking(*slot, 1) < 0)
		return fail_connect(slot, B_ERROR);
	// A connect fails as the system says: refused, unreachable, timed out.
	const status_t connected = mod_bone_ep->connect(*slot, &address,
		BONE_SOCKADDR_SIZE);
	if (!connect_under_way(connected))
		return fail_connect(slot, connected < 0 ? connected : B_IO_ERROR);
	if (set_nonblocking(*slot, 0) < 0)
		return fail_connect(slot, B_IO_ERROR);

	reply_info reply;
	status_t result = recv_reply(vol, *slot, &reply, bufs);
	if (result != B_OK)
		return fail_connect(slot, result);
	if (reply.code != kReplyOk)
		return fail_connect(slot, B_IO_ERROR);

	const size_t idLength = strnlen(vol->parms.id, sizeof(vol->parms.id));
	result = send_cmd(*slot, kCommandLogin, idLength, vol->parms.id, bufs);
	if (result == B_BAD_VALUE)
		return fail_connect(slot, B_BAD_VALUE);
	if (result != B_OK)
		return fail_connect(slot, B_IO_ERROR);

	result = recv_reply(vol, *slot, &reply, bufs);
	if (result != B_OK)
		return fail_connect(slot, result);
	if (reply.code == kReplyOk) {
		note_server_away(vol, false);
		return B_OK;
	}
	if (reply.code == kReplyLoginRefused)
		return fail_connect(slot, B_PERMISSION_DENIED);
	return fail_connect(slot, B_IO_ERROR);
}

status_t
send_cmd(bone_endpoint* ep, uint8 command, size_t length, const void* data,
	xfer_buffers* bufs)
{
	if (length > kMaxPayload)
		return B_BAD_VALUE;
	const size_t total = put_request_frame(bufs->send,
		kFrameHeaderSize + kMaxPayload, command, length, data);
	return send_frames(ep, bufs->send, total);
}

size_t
put_request_frame(uint8* frame, size_t capacity, uint8 command, size_t length,
	const void* data)
{
	size_t total = 0;
	if (build_request(command, data, length, frame, capacity, &total) != B_OK)
		return 0;
	return total;
}

status_t
send_frames(bone_endpoint* ep, const uint8* frames, size_t length)
{
	if (length == 0)
		return B_BAD_VALUE;  // no frame could be built
	const ssize_t sent = mod_bone_ep->send(ep, frames, length, 0);
	if (sent < 0 || static_cast<size_t>(sent) != length)
		return B_IO_ERROR;
	return B_OK;
}

namespace {

bigtime_t
timeouts_after(const vol_info* vol, bigtime_t start, int32 count)
{
	const bigtime_t timeout = vol->parms.timeout;
	if (timeout <= 0)
		return start;
	if (timeout > (kForever - start) / count)
		return kForever;
	return start + timeout * count;
}

}  // namespace

bigtime_t
timeouts_from_now(const vol_info* vol, int32 count)
{
	return timeouts_after(vol, system_time(), count);
}

bigtime_t
request_deadline(const vol_info* vol)
{
	// Inside a kernel request the deadline counts from its arrival, so that
	// all the exchanges made for it share one.
	const bigtime_t arrival = request_arrival_time();
	return timeouts_after(vol, arrival > 0 ? arrival : system_time(),
		TAMSEL_DEADLINE_TIMEOUTS);
}

status_t
recv_reply(vol_info* vol, bone_endpoint* ep, reply_info* reply,
	xfer_buffers* bufs)
{
	return recv_reply_until(vol, ep, reply, bufs, request_deadline(vol));
}

status_t
recv_reply_until(vol_info* vol, bone_endpoint* ep, reply_info* reply,
	xfer_buffers* bufs, bigtime_t deadline)
{
	const bigtime_t timeout = vol->parms.timeout;
	// Until a header has been read and checked, the answer may go on.
	reply->more = 1;
	reply->lost = 0;

	uint8 received[kFrameHeaderSize];
	status_t result = receive_exactly(ep, received, sizeof(received), timeout,
		deadline, 1, &reply->lost);
	if (result != B_OK)
		return result;

	const frame_header header = decode_frame_header(received);
	if (check_frame_header(header, kReplyMagic) != B_OK) {
		clear_buff(ep);
		dprintf(TAMSEL_PREFIX "   EIO 2\n");
		reply->lost = 1;
		return B_IO_ERROR;
	}

	result = receive_exactly(ep, bufs->receive, header.length, timeout,
		deadline, 3, &reply->lost);
	if (result != B_OK)
		return result;

	// From here the reply has been taken off the connection whole.
	reply->more = header.more;
	reply->code = header.code;

	if (!is_known_compression(header.compression)) {
		dprintf(TAMSEL_PREFIX "   unknown compress type.\n");
		return B_IO_ERROR;
	}
	size_t length = 0;
	if (unpack_payload(header.compression, bufs->receive, header.length,
			bufs->decompress, kMaxPayload, &reply->data, &length)
		!= B_OK) {
		dprintf(TAMSEL_PREFIX "   EIO 4\n");
		return B_IO_ERROR;
	}
	reply->length = static_cast<uint32>(length);
	return B_OK;
}

int32
wait_recv(bone_endpoint* ep, bigtime_t timeout)
{
	if (timeout <= 0)
		return 0;
	return mod_bone_ep->wait_readable(ep, timeout);
}

ssize_t
receive(bone_endpoint* ep, void* buffer, size_t length)
{
	return mod_bone_ep->recv(ep, buffer, length, 0);
}

int32
clear_buff(bone_endpoint* ep)
{
	uint8 scratch[kDrainChunk];
	int32 total = 0;
	while (total < kMostDrained && mod_bone_ep->readable(ep) > 0) {
		const ssize_t got = receive(ep, scratch, sizeof(scratch));
		if (got <= 0)
			break;
		total += static_cast<int32>(got);
	}
	dprintf(TAMSEL_PREFIX "   ERROR RECOVERY. DROPPED %d BYTES.\n", total);
	return total;
}
