#include "tls_stream.h"

#include <openssl/err.h>

#include <limits.h>

#include <algorithm>

TTlsStream::TTlsStream(SSL_CTX* context, int fd)
	: fConnection(SSL_new(context)),
	  fFailed(false)
{
	if (!fConnection || SSL_set_fd(fConnection.get(), fd) != 1)
		fFailed = true;
}

TTlsStream::~TTlsStream()
{
	// A close_notify tells the peer the stream ended on purpose; the socket
	// is closed by its owner right after, so nothing waits for the answer.
	if (!fFailed.load() && fConnection
		&& SSL_is_init_finished(fConnection.get()))
		SSL_shutdown(fConnection.get());
	ERR_clear_error();
}

bool
TTlsStream::Accept(std::string* reason)
{
	if (fFailed.load()) {
		*reason = "no TLS connection";
		return false;
	}
	const int result = SSL_accept(fConnection.get());
	if (result == 1)
		return true;
	fFailed = true;
	const int kind = SSL_get_error(fConnection.get(), result);
	*reason = kind == SSL_ERROR_SYSCALL || kind == SSL_ERROR_ZERO_RETURN
		? tls_error_text("the peer closed the connection")
		: tls_error_text("handshake failed");
	return false;
}

ssize_t
TTlsStream::read_cookie(void* cookie, char* buffer, size_t length)
{
	TTlsStream* stream = static_cast<TTlsStream*>(cookie);
	if (stream->fFailed.load())
		return -1;
	const int wanted = static_cast<int>(std::min<size_t>(length, INT_MAX));
	const int result = SSL_read(stream->fConnection.get(), buffer, wanted);
	if (result > 0)
		return result;
	const int kind = SSL_get_error(stream->fConnection.get(), result);
	ERR_clear_error();
	stream->fFailed = true;
	// The peer's close_notify is the end of the stream; anything else, a
	// failure. Either way the connection is over.
	return kind == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

FILE*
TTlsStream::OpenInput()
{
	cookie_io_functions_t functions{};
	functions.read = read_cookie;
	return fopencookie(this, "rb", functions);
}

bool
TTlsStream::Write(const void* buffer, size_t length)
{
	if (fFailed.load())
		return false;
	// Without partial writes a blocking socket takes all of it or fails.
	const int result = SSL_write(fConnection.get(), buffer,
		static_cast<int>(length));
	if (result > 0 && static_cast<size_t>(result) == length)
		return true;
	ERR_clear_error();
	fFailed = true;
	return false;
}
