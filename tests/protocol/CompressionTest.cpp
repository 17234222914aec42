/*
 * Checks the compression of payloads from three sides: the bare compress and decompress calls,
 * whole reply frames, and the unpacking of received payloads. Compression is optional for the
 * sender: when it does not pay or there is no room, data goes out raw and the frame header says
 * so. Decompression is strict and answers bad input with B_BAD_VALUE. The helpers supply
 * repetitive text that shrinks well, random bytes that do not shrink, and streams packed directly
 * with LZO.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <lzo/lzo1x.h>

#include "ReplyFrame.h"
#include "PayloadCompression.h"

namespace {

// Repeats one line up to the wanted length, cutting the last copy short where needed, so longer
// payloads are highly compressible.
std::vector<uint8>
text_payload(size_t length)
{
	const std::string line = "drwxr-xr-x  2 alice users 4096 notes.txt\n";
	std::vector<uint8> data(length);
	for (size_t i = 0; i < length; i++)
		data[i] = static_cast<uint8>(line[i % line.size()]);
	return data;
}

std::vector<uint8>
random_payload(size_t length)
{
	// A fixed seed gives the same bytes in each run, so the outcome of a test cannot change from
	// one run to the next.
	std::mt19937 generator(4989);
	std::vector<uint8> data(length);
	for (uint8& byte : data)
		byte = static_cast<uint8>(generator());
	return data;
}

// LZO1X-1 output made directly with the library, bypassing our limits.
std::vector<uint8>
lzo_compressed(const std::vector<uint8>& input)
{
	// LZO does not check the size of the output buffer here, so it is made large enough for input
	// that grows, and is cut to the real length afterwards.
	std::vector<uint8> out(lzo1x_1_worst_case(input.size()));
	std::vector<uint8> work(LZO1X_1_MEM_COMPRESS);
	lzo_uint length = 0;
	EXPECT_EQ(LZO_E_OK,
		lzo1x_1_compress(input.data(), input.size(), out.data(), &length,
			work.data()));
	out.resize(length);
	return out;
}

TEST(Compression, InitialisesOnce)
{
	// A second call must succeed as well, so callers need not know whether the library has been
	// initialised already.
	EXPECT_EQ(B_OK, init_compression());
	EXPECT_EQ(B_OK, init_compression());
}

TEST(Compression, PayloadAreaHoldsTheLibraryWorstCase)
{
	// For 65536 bytes of input this is 65536 + 4096 + 64 + 3 = 69699 bytes.
	EXPECT_EQ(0x10000u + 0x10000u / 16 + 64 + 3, kPayloadAreaSize);
	EXPECT_GE(kPayloadAreaSize, 66579u);
}

TEST(Compression, UsedOnlyWhenStrictlySmaller)
{
	struct Case {
		const char* what;
		std::vector<uint8> data;
		bool compressed;
	};
	// Very short and random data gain nothing, since the packed form is not smaller than the
	// input. The sizes reach up to the largest payload on both sides of the decision.
	const Case cases[] = {
		{"one byte", {'a'}, false},
		{"a few bytes", {'a', 'b', 'c', 'd', 'e'}, false},
		{"random 64 KiB", random_payload(kMaxPayload), false},
		{"random 1000 bytes", random_payload(1000), false},
		{"text 64 KiB", text_payload(kMaxPayload), true},
		{"zeros 4 KiB", std::vector<uint8>(4096, 0), true},
	};
	std::vector<uint8> out(kPayloadAreaSize);
	for (const Case& c : cases) {
		size_t length = 0;
		const bool compressed = compress_if_smaller(c.data.data(),
			c.data.size(), out.data(), out.size(), &length);
		EXPECT_EQ(c.compressed, compressed) << c.what;
		if (compressed) {
			EXPECT_LT(length, c.data.size()) << c.what;
		}
	}
}

TEST(Compression, NeedsRoomForTheWorstCase)
{
	const std::vector<uint8> data = text_payload(1000);
	// The room is judged by the worst case, not by the result: one byte less is refused although
	// this text would pack into far less.
	std::vector<uint8> out(lzo1x_1_worst_case(data.size()));
	size_t length = 0;
	EXPECT_FALSE(compress_if_smaller(data.data(), data.size(), out.data(),
		out.size() - 1, &length));
	EXPECT_TRUE(compress_if_smaller(data.data(), data.size(), out.data(),
		out.size(), &length));
}

TEST(Compression, KeptWorkMemoryGivesTheSameOutput)
{
	TCompressWork work;
	ASSERT_EQ(B_OK, work.InitCheck());
	const std::vector<uint8> data = text_payload(kMaxPayload);
	std::vector<uint8> own(kPayloadAreaSize);
	std::vector<uint8> kept(kPayloadAreaSize);
	size_t ownLength = 0;
	size_t keptLength = 0;
	// The first call passes no work memory and the second passes the memory kept in TCompressWork.
	// Length and bytes must agree, so the two ways are interchangeable.
	ASSERT_TRUE(compress_if_smaller(data.data(), data.size(), own.data(),
		own.size(), &ownLength));
	ASSERT_TRUE(compress_if_smaller(data.data(), data.size(), kept.data(),
		kept.size(), &keptLength, work.Memory()));
	ASSERT_EQ(ownLength, keptLength);
	EXPECT_EQ(0, memcmp(own.data(), kept.data(), ownLength));
}

TEST(Compression, TextFrameShrinksAndRoundTrips)
{
	const std::vector<uint8> data = text_payload(kMaxPayload);
	std::vector<uint8> frame(kFrameAreaSize);
	size_t frameLength = 0;
	ASSERT_EQ(B_OK,
		build_reply(kReplyOk, kReplyMore, data.data(), data.size(), true,
			frame.data(), frame.size(), &frameLength));

	const frame_header header = decode_frame_header(frame.data());
	ASSERT_EQ(kCompressionLzo1x1, header.compression);
	// The length in the header counts the packed bytes that follow it, not the size of the
	// original data.
	ASSERT_EQ(kFrameHeaderSize + header.length, frameLength);
	EXPECT_LT(header.length, data.size());
	EXPECT_EQ(kReplyMore, header.more);
	EXPECT_EQ(B_OK, check_frame_header(header, kReplyMagic));

	std::vector<uint8> area(kMaxPayload);
	const uint8* payload = nullptr;
	size_t length = 0;
	ASSERT_EQ(B_OK,
		unpack_payload(header.compression, frame.data() + kFrameHeaderSize,
			header.length, area.data(), area.size(), &payload, &length));
	ASSERT_EQ(data.size(), length);
	// Unpacked data is placed in the caller's area. For a raw payload the pointer leads to the
	// input instead, as UnpackRefusesUnknownTypes shows.
	EXPECT_EQ(area.data(), payload);
	EXPECT_EQ(0, memcmp(data.data(), payload, length));
}

TEST(Compression, IncompressibleFramesGoRaw)
{
	struct Case {
		const char* what;
		std::vector<uint8> data;
	};
	const Case cases[] = {
		{"short", {'h', 'i'}},
		{"random", random_payload(kMaxPayload)},
	};
	std::vector<uint8> frame(kFrameAreaSize);
	for (const Case& c : cases) {
		size_t frameLength = 0;
		// Compression is allowed here, yet the frame must fall back to raw data and carry the
		// original length.
		ASSERT_EQ(B_OK,
			build_reply(kReplyOk, kReplyLast, c.data.data(), c.data.size(),
				true, frame.data(), frame.size(), &frameLength));
		const frame_header header = decode_frame_header(frame.data());
		EXPECT_EQ(kCompressionNone, header.compression) << c.what;
		ASSERT_EQ(c.data.size(), header.length) << c.what;
		EXPECT_EQ(0,
			memcmp(c.data.data(), frame.data() + kFrameHeaderSize,
				c.data.size()))
			<< c.what;
	}
}

TEST(Compression, CompressionNeedsRoomInTheFrameBuffer)
{
	// A send buffer of only header + payload size (as a client may have)
	// still builds the frame, just without compression.
	const std::vector<uint8> data = text_payload(4096);
	// This text would shrink, but the space after the header is exactly the payload size and so
	// lacks the extra room that the worst case needs.
	std::vector<uint8> frame(kFrameHeaderSize + data.size());
	size_t frameLength = 0;
	ASSERT_EQ(B_OK,
		build_reply(kReplyOk, kReplyLast, data.data(), data.size(), true,
			frame.data(), frame.size(), &frameLength));
	EXPECT_EQ(kCompressionNone, decode_frame_header(frame.data()).compression);
	EXPECT_EQ(frame.size(), frameLength);
}

TEST(Decompression, ExactLimitIsAccepted)
{
	// Fills the payload limit exactly; one byte more is refused in the next test.
	const std::vector<uint8> data(kMaxPayload, 'z');
	const std::vector<uint8> packed = lzo_compressed(data);
	std::vector<uint8> out(kMaxPayload);
	size_t length = 0;
	ASSERT_EQ(B_OK,
		decompress_payload(packed.data(), packed.size(), out.data(), out.size(),
			&length));
	EXPECT_EQ(kMaxPayload, length);
	EXPECT_EQ(data, out);
}

TEST(Decompression, RefusesBadInput)
{
	const std::vector<uint8> text = text_payload(8192);
	const std::vector<uint8> packed = lzo_compressed(text);

	// Three kinds of harm to a valid stream: its last three bytes cut off, one byte added after
	// its end, and the bytes at positions 0, 7, 14 and so on inverted.
	std::vector<uint8> truncated(packed.begin(), packed.end() - 3);
	std::vector<uint8> trailing = packed;
	trailing.push_back(0);
	std::vector<uint8> damaged = packed;
	for (size_t i = 0; i < damaged.size(); i += 7)
		damaged[i] ^= 0xFF;
	std::vector<uint8> garbage = random_payload(500);

	struct Case {
		const char* what;
		std::vector<uint8> input;
		size_t out_capacity;
	};
	// In the first two cases the output buffer is large enough, so the refusal must come from the
	// payload limit itself. The third is the reverse: 8192 bytes of text are within the limit but
	// do not fit 8191. The last case is refused for the size of its input.
	const Case cases[] = {
		{"beyond 64 KiB",
			lzo_compressed(std::vector<uint8>(kMaxPayload + 1, 'z')),
			kMaxPayload + 100},
		{"twice 64 KiB", lzo_compressed(text_payload(2 * kMaxPayload)),
			2 * kMaxPayload},
		{"beyond the caller's buffer", packed, 8191},
		{"truncated", truncated, kMaxPayload},
		{"bytes left over", trailing, kMaxPayload},
		{"damaged", damaged, kMaxPayload},
		{"garbage", garbage, kMaxPayload},
		{"empty", {}, kMaxPayload},
		{"input over the payload limit", std::vector<uint8>(kMaxPayload + 1),
			kMaxPayload},
	};
	for (const Case& c : cases) {
		std::vector<uint8> out(c.out_capacity);
		size_t length = 0;
		EXPECT_EQ(B_BAD_VALUE,
			decompress_payload(c.input.data(), c.input.size(), out.data(),
				out.size(), &length))
			<< c.what;
	}
}

TEST(Decompression, UnpackRefusesUnknownTypes)
{
	const uint8 raw[] = {1, 2, 3};
	uint8 area[16];
	const uint8* data = nullptr;
	size_t length = 0;
	ASSERT_EQ(B_OK,
		unpack_payload(kCompressionNone, raw, sizeof(raw), area, sizeof(area),
			&data, &length));
	// A raw payload is not copied: the returned pointer is the input, so that buffer must outlive
	// the use of the data.
	EXPECT_EQ(raw, data);
	EXPECT_EQ(sizeof(raw), length);

	// Type 2 comes right after the LZO type, which is sent as 1, and 255 is the largest value the
	// byte can hold.
	for (const uint8 type : {uint8(2), uint8(255)}) {
		EXPECT_FALSE(is_known_compression(type));
		EXPECT_EQ(B_BAD_VALUE,
			unpack_payload(type, raw, sizeof(raw), area, sizeof(area), &data,
				&length));
	}
}

}  // namespace
