// Reading request frames and writing reply frames.
#include "client.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ReplyFrame.h"
#include "FrameHeader.h"

void
TClient::note_read_failure()
{
	if (ferror(fInput)) {
		int expected = 0;
		fEndError.compare_exchange_strong(expected, errno);
	}
}

bool
TClient::read_exactly(void* buffer, size_t length)
{
	if (length == 0)
		return true;
	if (fread(buffer, 1, length, fInput) == length)
		return true;
	note_read_failure();
	return false;
}

bool
TClient::write_all(const void* buffer, size_t length)
{
	if (fBroken.load())
		return false;
	if (fTls != nullptr) {
		if (!fTls->Write(buffer, length)) {
			int expected = 0;
			fEndError.compare_exchange_strong(expected, errno);
			fBroken.store(true);
			return false;
		}
		fBytesSent.fetch_add(length, std::memory_order_relaxed);
		return true;
	}
	const uint8* rest = static_cast<const uint8*>(buffer);
	while (length > 0) {
		const ssize_t written = fSocket >= 0
			? send(fOutput, rest, length, MSG_NOSIGNAL)
			: write(fOutput, rest, length);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0) {
			int expected = 0;
			if (written < 0)
				fEndError.compare_exchange_strong(expected, errno);
			fBroken.store(true);
			return false;
		}
		rest += written;
		length -= static_cast<size_t>(written);
		fBytesSent.fetch_add(static_cast<uint64_t>(written),
			std::memory_order_relaxed);
	}
	return true;
}

status_t
TClient::get_command(unsigned char* command, unsigned long* length, void** data)
{
	// A reply series is on the wire before the next request is read.
	if (fSender != nullptr)
		fSender->Drain();
	if (fBroken.load())
		return B_IO_ERROR;

	uint8 raw[kFrameHeaderSize];
	const int first = fgetc(fInput);
	if (first == EOF) {
		note_read_failure();
		return B_IO_ERROR;
	}
	raw[0] = static_cast<uint8>(first);
	if (raw[0] != kRequestMagic)
		return B_BAD_VALUE;
	if (!read_exactly(raw + 1, kFrameHeaderSize - 1))
		return B_IO_ERROR;

	const frame_header header = decode_frame_header(raw);
	if (check_frame_header(header, kRequestMagic) != B_OK)
		return B_BAD_VALUE;
	if (!read_exactly(fReceiveArea.get(), header.length))
		return B_IO_ERROR;

	const uint8* payload = nullptr;
	size_t payloadLength = 0;
	if (unpack_payload(header.compression, fReceiveArea.get(), header.length,
			fDecompressArea.get(), kMaxPayload, &payload, &payloadLength)
		!= B_OK) {
		return B_BAD_VALUE;
	}

	*command = header.code;
	*length = payloadLength;
	*data = const_cast<uint8*>(payload);
	return B_OK;
}

status_t
TClient::send_reply(unsigned char status, unsigned char compress,
	unsigned long length, unsigned char flag, const void* data)
{
	if (length > kMaxPayload || compress > 1)
		return B_BAD_VALUE;
	if (fBroken.load())
		return B_IO_ERROR;

	if (compress == 1 && data != nullptr && length > 0
		&& fCompressWork == nullptr) {
		// Kept for the connection's life; an idle connection never has one.
		fCompressWork.reset(new (std::nothrow) TCompressWork);
	}
	void* work = fCompressWork != nullptr && fCompressWork->InitCheck() == B_OK
		? fCompressWork->Memory()
		: nullptr;

	uint8* const area = fSender != nullptr ? fSender->Area() : fSendArea.get();
	size_t frameLength = 0;
	const status_t result = build_reply(status, flag, data, length,
		compress == 1, area, kFrameHeaderSize + kPayloadAreaSize, &frameLength,
		work);
	if (result != B_OK)
		return result;

	// A write that fails on the sender thread is seen here at the latest
	// two frames later.
	if (fSender == nullptr) {
		write_all(area, frameLength);
	} else if (decode_frame_header(area).compression != kCompressionNone) {
		fSender->Hand(frameLength);
	} else {
		// A frame that goes out as it is has no compression to overlap
		// with: handing it over would only add a copy across cores and
		// two wake-ups to its write.
		fSender->Drain();
		write_all(area, frameLength);
	}
	return fBroken.load() ? B_IO_ERROR : B_OK;
}

status_t
TClient::send_status(unsigned char status)
{
	return send_reply(status, 0, 0, 0, nullptr);
}
