// libFuzzer target for the decoding helpers of the wire protocol: the first
// byte is a frame's compression type, the rest its payload as received. The
// payload is unpacked, its decoded form read as every kind of record, and
// whatever comes out must survive the round trip through the encoders.
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <string_view>

#include "DirEntryRecord.h"
#include "FileRecords.h"
#include "Frame.h"
#include "LoginText.h"
#include "PayloadCompression.h"

namespace {

void
check(bool condition)
{
	if (!condition)
		abort();
}

// Compressing and decompressing again must give back the same bytes.
void
check_round_trip(const uint8* data, size_t length)
{
	if (length == 0 || length > kMaxPayload)
		return;
	static const std::unique_ptr<uint8[]> packed(new uint8[kPayloadAreaSize]);
	static const std::unique_ptr<uint8[]> unpacked(new uint8[kMaxPayload]);
	size_t packedLength = 0;
	if (!compress_if_smaller(data, length, packed.get(), kPayloadAreaSize,
			&packedLength))
		return;
	check(packedLength < length);
	size_t unpackedLength = 0;
	check(decompress_payload(packed.get(), packedLength, unpacked.get(),
			  kMaxPayload, &unpackedLength)
		== B_OK);
	check(unpackedLength == length);
	check(memcmp(unpacked.get(), data, length) == 0);
}

void
check_listing(const uint8* data, size_t length)
{
	TDirEntryReader reader(data, length);
	dir_entry_record record;
	size_t offset = 0;
	status_t status;
	static uint8 encoded[kDirEntryRecordSize + kMaxPayload];
	while ((status = reader.Next(&record)) == B_OK) {
		size_t written = 0;
		check(encode_dir_entry(record, encoded, sizeof(encoded), &written)
			== B_OK);
		check(written == dir_entry_record_size(record.name.size()));
		check(offset + written <= length);
		check(memcmp(encoded, data + offset, written) == 0);
		offset += written;
	}
	// A listing ends where its last whole record ends, or is broken.
	check(status == B_ENTRY_NOT_FOUND ? offset == length : offset < length);
	check(reader.Next(&record) == status);
}

void
check_file_records(const uint8* data, size_t length)
{
	open_record opened;
	if (decode_open_record(data, length, &opened) == B_OK) {
		check(open_record_size(opened.path.size()) == length);
		static uint8 encoded[kMaxPayload];
		size_t written = 0;
		if (encode_open_record(opened, encoded, sizeof(encoded), &written)
			== B_OK) {
			check(written == length);
			check(memcmp(encoded, data, length) == 0);
		}
	}

	read_record wanted;
	if (decode_read_record(data, length, &wanted) == B_OK) {
		check(length == kReadRecordSize);
		uint8 encoded[kReadRecordSize];
		encode_read_record(wanted, encoded);
		check(memcmp(encoded, data, length) == 0);
	}
}

void
check_login_text(const uint8* data, size_t length)
{
	const std::string_view text(reinterpret_cast<const char*>(data), length);
	const std::string shown = login_text_without_password(text);
	login_parts parts;
	if (split_login_text(text, &parts) != B_OK) {
		check(shown.size() <= text.size());
		return;
	}
	check(shown == std::string(parts.user) + "@@" + std::string(parts.share));
	std::string joined;
	check(make_login_text(parts.user, parts.password, parts.share, &joined)
		== B_OK);
	check(joined == text);
}

}  // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
	if (size == 0)
		return 0;
	const uint8 compression = input[0];
	const uint8* const received = input + 1;
	const size_t length = size - 1;

	static const std::unique_ptr<uint8[]> area(new uint8[kMaxPayload]);
	const uint8* payload = nullptr;
	size_t payloadLength = 0;
	const status_t status = unpack_payload(compression, received, length,
		area.get(), kMaxPayload, &payload, &payloadLength);
	if (status != B_OK) {
		check(compression != kCompressionNone || length > kMaxPayload);
		return 0;
	}
	check(is_known_compression(compression));
	check(payloadLength <= kMaxPayload);
	if (compression == kCompressionNone)
		check(payload == received && payloadLength == length);

	// A smaller area bounds what the decompressor may write.
	if (compression == kCompressionLzo1x1 && payloadLength > 0) {
		size_t cut = 0;
		check(decompress_payload(received, length, area.get(),
				  payloadLength - 1, &cut)
			!= B_OK);
		check(
			decompress_payload(received, length, area.get(), kMaxPayload, &cut)
				== B_OK
			&& cut == payloadLength);
		payload = area.get();
	}

	check_round_trip(payload, payloadLength);
	check_listing(payload, payloadLength);
	check_file_records(payload, payloadLength);
	check_login_text(payload, payloadLength);
	return 0;
}
