/*
 * Pins down the byte layout of frame headers and the rules for building requests and replies
 * around them. Encoding and decoding are tested separately from validation: decoding takes the
 * fields as they are, and check_frame_header then judges magic and length. The builders write
 * header and payload into the caller's buffer and report the total length. Expected bytes are
 * written out by hand, so a change of the format on the wire shows up here even if encoder and
 * decoder still agree.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "ReplyFrame.h"
#include "FrameHeader.h"

namespace {

TEST(FrameHeader, EncodesLittleEndianWithReservedBytesZero)
{
	frame_header header;
	header.magic = kReplyMagic;
	header.code = kReplyInvalid;
	// Four different bytes make the order visible: 0x01020304 must be sent as 04 03 02 01, at
	// offsets 4 to 7.
	header.length = 0x01020304;
	header.compression = kCompressionLzo1x1;
	header.more = kReplyMore;

	uint8 bytes[kFrameHeaderSize];
	// Filled with a nonzero pattern first, so zeros in the reserved bytes 2, 3, 10 and 11 can come
	// only from the encoder.
	memset(bytes, 0xAA, sizeof(bytes));
	encode_frame_header(header, bytes);

	const uint8 expected[kFrameHeaderSize] = {0xF5, 22, 0, 0, 0x04, 0x03, 0x02,
		0x01, 1, 1, 0, 0};
	EXPECT_EQ(0, memcmp(bytes, expected, sizeof(expected)));
}

TEST(FrameHeader, RoundTripsAndIgnoresReservedBytes)
{
	// The last case has a length far beyond the payload limit and compression type 7. Both must
	// come through unchanged, because decoding does not validate.
	const frame_header cases[] = {
		{kRequestMagic, kCommandLogin, 0, kCompressionNone, 0},
		{kRequestMagic, 255, 0x10000, kCompressionLzo1x1, 0},
		{kReplyMagic, kReplyOk, 11, kCompressionNone, kReplyLast},
		{kReplyMagic, 200, 0xFFFFFFFF, 7, kReplyMore},
	};
	for (const frame_header& header : cases) {
		uint8 bytes[kFrameHeaderSize];
		encode_frame_header(header, bytes);
		// Overwrites the reserved bytes after encoding; the decoded fields must not be affected.
		bytes[2] = bytes[3] = bytes[10] = bytes[11] = 0x5A;
		const frame_header decoded = decode_frame_header(bytes);
		EXPECT_EQ(header.magic, decoded.magic);
		EXPECT_EQ(header.code, decoded.code);
		EXPECT_EQ(header.length, decoded.length);
		EXPECT_EQ(header.compression, decoded.compression);
		EXPECT_EQ(header.more, decoded.more);
	}
}

TEST(FrameHeader, CheckRefusesWrongMagicAndOverlongPayload)
{
	struct Case {
		uint8 magic;
		uint32 length;
		uint8 expected_magic;
		status_t result;
	};
	// The limit is inclusive: 0x10000 passes and 0x10001 fails, for requests and replies alike. A
	// valid magic is still refused when it belongs to the other direction.
	const Case cases[] = {
		{kRequestMagic, 0, kRequestMagic, B_OK},
		{kRequestMagic, 0x10000, kRequestMagic, B_OK},
		{kRequestMagic, 0x10001, kRequestMagic, B_BAD_VALUE},
		{kRequestMagic, 0xFFFFFFFF, kRequestMagic, B_BAD_VALUE},
		{kReplyMagic, 0x10000, kReplyMagic, B_OK},
		{kReplyMagic, 0x10001, kReplyMagic, B_BAD_VALUE},
		{kRequestMagic, 4, kReplyMagic, B_BAD_VALUE},
		{kReplyMagic, 4, kRequestMagic, B_BAD_VALUE},
		{0x00, 4, kRequestMagic, B_BAD_VALUE},
	};
	for (const Case& c : cases) {
		frame_header header;
		header.magic = c.magic;
		header.length = c.length;
		EXPECT_EQ(c.result, check_frame_header(header, c.expected_magic))
			<< "magic " << int(c.magic) << " length " << c.length;
	}
}

// Gives the build tests a buffer with room for the largest frame. Header() decodes whatever the
// last build wrote there, so call it after a successful build.
class BuildFrame : public ::testing::Test {
protected:
	std::vector<uint8> fFrame = std::vector<uint8>(kFrameAreaSize, 0xAA);
	size_t fLength = 0;

	frame_header Header() const { return decode_frame_header(fFrame.data()); }
};

TEST_F(BuildFrame, EmptyPayloadGoesOutWithLengthZeroAndNoCompression)
{
	const char data[] = "ignored";
	struct Case {
		const void* data;
		size_t length;
	};
	// Either a null pointer or a zero length makes the payload empty. A null pointer with length
	// 100 must therefore give a frame of just the header, not an error.
	for (const Case& c :
		{Case{nullptr, 0}, Case{nullptr, 100}, Case{data, 0}}) {
		ASSERT_EQ(B_OK,
			build_reply(kReplyOk, kReplyLast, c.data, c.length, true,
				fFrame.data(), fFrame.size(), &fLength));
		EXPECT_EQ(kFrameHeaderSize, fLength);
		EXPECT_EQ(0u, Header().length);
		EXPECT_EQ(kCompressionNone, Header().compression);
	}
}

TEST_F(BuildFrame, PayloadLimitIsInclusive)
{
	// One byte longer than the limit, so that the refused call below also points at real data.
	const std::vector<uint8> payload(kMaxPayload + 1, 'x');
	EXPECT_EQ(B_OK,
		build_reply(kReplyOk, kReplyLast, payload.data(), kMaxPayload, false,
			fFrame.data(), fFrame.size(), &fLength));
	EXPECT_EQ(kFrameHeaderSize + kMaxPayload, fLength);
	EXPECT_EQ(kMaxPayload, Header().length);

	// Reset so that the last check can show that a refused build leaves the length alone.
	fLength = 0;
	EXPECT_EQ(B_BAD_VALUE,
		build_reply(kReplyOk, kReplyLast, payload.data(), kMaxPayload + 1, true,
			fFrame.data(), fFrame.size(), &fLength));
	EXPECT_EQ(0u, fLength);
}

TEST_F(BuildFrame, RequestCarriesCommandAndRawPayload)
{
	const std::string login = "alice@secret@docs";
	ASSERT_EQ(B_OK,
		build_request(kCommandLogin, login.data(), login.size(), fFrame.data(),
			fFrame.size(), &fLength));
	ASSERT_EQ(kFrameHeaderSize + login.size(), fLength);
	EXPECT_EQ(kRequestMagic, fFrame[0]);
	EXPECT_EQ(kCommandLogin, fFrame[1]);
	// Byte 9 is the field for more frames to follow, which stays 0 in a request.
	EXPECT_EQ(0, fFrame[9]);
	EXPECT_EQ(login,
		std::string(reinterpret_cast<const char*>(
						fFrame.data() + kFrameHeaderSize),
			login.size()));
}

TEST_F(BuildFrame, RawFrameMustFitTheBuffer)
{
	const std::vector<uint8> payload(100, 'x');
	// The payload needs 100 bytes after the header. With room for 99 the build is refused, and
	// with exactly 100 it succeeds.
	EXPECT_EQ(B_BAD_VALUE,
		build_request(kCommandReaddir, payload.data(), payload.size(),
			fFrame.data(), kFrameHeaderSize + 99, &fLength));
	EXPECT_EQ(B_OK,
		build_request(kCommandReaddir, payload.data(), payload.size(),
			fFrame.data(), kFrameHeaderSize + 100, &fLength));
}

TEST_F(BuildFrame, PayloadBuiltInPlaceStaysIntact)
{
	// The payload already lies where the frame's data belongs, so source and destination are the
	// same memory.
	uint8* payload = fFrame.data() + kFrameHeaderSize;
	for (size_t i = 0; i < 4096; i++)
		payload[i] = static_cast<uint8>("abcd"[i % 4]);
	// A copy taken before the build, since comparing the buffer with itself afterwards would prove
	// nothing.
	const std::vector<uint8> expected(payload, payload + 4096);

	ASSERT_EQ(B_OK,
		build_reply(kReplyOk, kReplyLast, payload, 4096, true, fFrame.data(),
			fFrame.size(), &fLength));
	// The text would shrink and compression is allowed, but packing it would write over its own
	// input. It must go out raw and unchanged.
	EXPECT_EQ(kCompressionNone, Header().compression);
	ASSERT_EQ(kFrameHeaderSize + 4096, fLength);
	EXPECT_EQ(0, memcmp(expected.data(), payload, 4096));
}

}  // namespace
