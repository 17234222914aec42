// The table of the stream endpoint module: each position forwards to one
// TTcpEndpoint operation, or to its TLS layer when the process speaks TLS.
#include "module_registry.h"
#include "tcp_endpoint.h"
#include "tls_endpoint.h"

namespace fshost {

namespace {

// The handle is the TTcpEndpoint's own address under another type, so nothing is looked up or
// checked here; a null handle stays null, and callers test for it before they use the result.
TTcpEndpoint*
endpoint_of(bone_endpoint* handle)
{
	return reinterpret_cast<TTcpEndpoint*>(handle);
}

status_t
endpoint_std_ops(int32 op, ...)
{
	return op == B_MODULE_INIT || op == B_MODULE_UNINIT ? B_OK : B_BAD_VALUE;
}

// The handle is written on failure too, with whatever Open returned, so a caller can test the
// status and the pointer, as connect_with_buffers does.
status_t
endpoint_open(bone_endpoint** handle, int32 family, int32 type, int32 protocol)
{
	if (handle == nullptr)
		return B_BAD_VALUE;
	// Stands as the result if Open returns without setting a status.
	status_t status = B_ERROR;
	TTcpEndpoint* endpoint = TTcpEndpoint::Open(family, type, protocol,
		&status);
	*handle = reinterpret_cast<bone_endpoint*>(endpoint);
	return status;
}

// Leaves the object allocated: endpoint_free must still follow, and the handle stays valid until
// then.
status_t
endpoint_close(bone_endpoint* handle)
{
	if (handle == nullptr)
		return B_BAD_VALUE;
	// While the socket is still open: the layer says goodbye through it.
	detach_tls_layer(endpoint_of(handle));
	return endpoint_of(handle)->Close();
}

// Accepts null, for which the delete does nothing. The layer is detached first because that call
// still needs the endpoint.
status_t
endpoint_free(bone_endpoint* handle)
{
	if (handle != nullptr)
		detach_tls_layer(endpoint_of(handle));
	delete endpoint_of(handle);
	return B_OK;
}

// An error is negative, so a loop that tests for more than 0, as clear_buff does, ends on it.
int32
endpoint_readable(bone_endpoint* handle)
{
	if (handle == nullptr)
		return B_BAD_VALUE;
	// Under TLS the layer has to answer: bytes waiting on the socket may be handshake data or part
	// of a record, with nothing yet for the caller to read.
	if (TTlsEndpoint* tls = tls_layer_of(endpoint_of(handle)))
		return tls->Readable();
	return endpoint_of(handle)->Readable();
}

int32
endpoint_wait_readable(bone_endpoint* handle, bigtime_t timeout)
{
	if (handle == nullptr)
		return B_BAD_VALUE;
	if (TTlsEndpoint* tls = tls_layer_of(endpoint_of(handle)))
		return tls->WaitReadable(timeout);
	return endpoint_of(handle)->WaitReadable(timeout);
}

status_t
endpoint_connect(bone_endpoint* handle, const bone_sockaddr_in* address,
	int32 length)
{
	if (handle == nullptr)
		return B_BAD_VALUE;
	const status_t result = endpoint_of(handle)->Connect(address, length);
	// A non-blocking connect usually reports BE_EINPROGRESS, so the layer is attached then as
	// well; any other result attaches nothing.
	if (result == B_OK || result == BE_EINPROGRESS)
		attach_tls_layer(endpoint_of(handle));
	return result;
}

ssize_t
endpoint_recv(bone_endpoint* handle, void* buffer, size_t length, int32 flags)
{
	if (handle == nullptr)
		return B_BAD_VALUE;
	if (TTlsEndpoint* tls = tls_layer_of(endpoint_of(handle)))
		return buffer != nullptr && flags == 0 ? tls->Receive(buffer, length)
											   : B_BAD_VALUE;
	return endpoint_of(handle)->Receive(buffer, length, flags);
}

ssize_t
endpoint_send(bone_endpoint* handle, const void* buffer, size_t length,
	int32 flags)
{
	if (handle == nullptr)
		return B_BAD_VALUE;
	if (TTlsEndpoint* tls = tls_layer_of(endpoint_of(handle)))
		return (buffer != nullptr || length == 0) && flags == 0
			? tls->Send(buffer, length)
			: B_BAD_VALUE;
	return endpoint_of(handle)->Send(buffer, length, flags);
}

// connect_with_buffers sets non-blocking mode before the connect, when no layer exists and the
// option reaches the socket. It clears it afterwards; with a layer attached, that call gets B_OK
// and changes nothing.
status_t
endpoint_setsockopt(bone_endpoint* handle, int32 level, int32 option,
	const void* value, int32 length)
{
	if (handle == nullptr)
		return B_BAD_VALUE;
	// The TLS layer keeps its socket non-blocking and waits itself.
	if (tls_layer_of(endpoint_of(handle)) != nullptr)
		return level == kOptionLevelEndpoint && option == kOptionNonBlocking
				&& value != nullptr && length == sizeof(int32)
			? B_OK
			: B_BAD_VALUE;
	return endpoint_of(handle)->SetOption(level, option, value, length);
}

// Goes to the TCP endpoint even when a TLS layer is attached; the two unnamed arguments are
// ignored.
status_t
endpoint_request_notification(bone_endpoint* handle, int32 event, int32,
	bone_notification_hook hook, int32, void* cookie)
{
	return handle != nullptr
		? endpoint_of(handle)->RequestNotification(event, hook, cookie)
		: B_BAD_VALUE;
}

status_t
endpoint_cancel_notification(bone_endpoint* handle, int32 event, void* cookie)
{
	return handle != nullptr
		? endpoint_of(handle)->CancelNotification(event, cookie)
		: B_BAD_VALUE;
}

bone_endpoint_module_info
make_table()
{
	bone_endpoint_module_info table = {};
	table.info.name = BONE_ENDPOINT_MODULE_NAME;
	table.info.flags = 0;
	table.info.std_ops = endpoint_std_ops;
	table.open = endpoint_open;
	table.close = endpoint_close;
	table.free = endpoint_free;
	table.readable = endpoint_readable;
	table.wait_readable = endpoint_wait_readable;
	table.connect = endpoint_connect;
	table.recv = endpoint_recv;
	table.send = endpoint_send;
	table.setsockopt = endpoint_setsockopt;
	table.request_notification = endpoint_request_notification;
	table.cancel_notification = endpoint_cancel_notification;
	return table;
}

}  // namespace

bone_endpoint_module_info*
tcp_endpoint_module()
{
	// Built once, on the first call, and then shared: every caller gets the same table, which
	// lasts as long as the process.
	static bone_endpoint_module_info table = make_table();
	return &table;
}

}  // namespace fshost
