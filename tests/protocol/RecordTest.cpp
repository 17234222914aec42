/*
 * Checks the byte layout, the limits and the refusals of the wire records and text helpers. The
 * open, read and directory records are encoded into a local buffer, compared at fixed offsets,
 * then decoded and compared with what went in. Bad input comes from tables or from a valid
 * encoding cut short or overwritten, so a refusal can be traced to one change. The listing tests
 * join both directions: TListingBlock packs entries into the caller's buffer and TDirEntryReader
 * walks the same bytes back.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include "DirEntryRecord.h"
#include "FileRecords.h"
#include "LoginText.h"
#include "WireByteOrder.h"
#include "WireText.h"

namespace {

// Lays the payload out by hand because the encoder cannot produce a length that disagrees with the
// path. For example (0, 6, "/abc") gives 12 bytes: mode 0, length 6, then only 4 path bytes.
std::vector<uint8>
open_payload(uint32 mode, uint32 declared, const std::string& path)
{
	std::vector<uint8> data(kOpenRecordSize + path.size());
	put_le32(data.data(), mode);
	put_le32(data.data() + 4, declared);
	memcpy(data.data() + kOpenRecordSize, path.data(), path.size());
	return data;
}

TEST(OpenRecord, RoundTrips)
{
	const open_record record{0x0102, "/music/a b.ogg"};
	uint8 out[64];
	size_t written = 0;
	ASSERT_EQ(B_OK, encode_open_record(record, out, sizeof(out), &written));
	ASSERT_EQ(8 + record.path.size(), written);
	// The two low bytes of 0x0102 differ, so a swapped byte order would show here; a round trip
	// alone would hide it.
	EXPECT_EQ(0x02, out[0]);
	EXPECT_EQ(0x01, out[1]);
	EXPECT_EQ(record.path.size(), get_le32(out + 4));

	open_record decoded;
	ASSERT_EQ(B_OK, decode_open_record(out, written, &decoded));
	EXPECT_EQ(record.open_mode, decoded.open_mode);
	EXPECT_EQ(record.path, decoded.path);
}

TEST(OpenRecord, DecodeRefusesMalformedPayloads)
{
	struct Case {
		const char* what;
		std::vector<uint8> data;
		status_t result;
	};
	// The length field must equal the number of bytes after the fixed part, neither more nor less.
	// The huge value guards the arithmetic: 8 + 0xFFFFFFFF wraps to 7 in 32 bits, which would seem
	// to fit into 12 bytes.
	const Case cases[] = {
		{"path of one byte", open_payload(0, 1, "/"), B_OK},
		{"empty payload", {}, B_BAD_VALUE},
		{"shorter than the fixed part", {0, 0, 0, 0, 1, 0, 0}, B_BAD_VALUE},
		{"no path (L = 0)", open_payload(0, 0, ""), B_BAD_VALUE},
		{"L larger than the path", open_payload(0, 6, "/abc"), B_BAD_VALUE},
		{"L smaller than the path", open_payload(0, 3, "/abc"), B_BAD_VALUE},
		{"L huge", open_payload(0, 0xFFFFFFFF, "/abc"), B_BAD_VALUE},
	};
	for (const Case& c : cases) {
		open_record record;
		EXPECT_EQ(c.result,
			decode_open_record(c.data.data(), c.data.size(), &record))
			<< c.what;
	}
}

TEST(OpenRecord, EncodeRefusesEmptyOrOverlongPath)
{
	// The spare 16 bytes leave room for the overlong record, so its refusal must come from the
	// payload limit and not from the buffer size.
	std::vector<uint8> out(kMaxPayload + 16);
	size_t written = 0;
	const std::string longest(kMaxPayload - kOpenRecordSize, 'p');
	const std::string tooLong(kMaxPayload - kOpenRecordSize + 1, 'p');
	EXPECT_EQ(B_BAD_VALUE,
		encode_open_record({0, ""}, out.data(), out.size(), &written));
	EXPECT_EQ(B_BAD_VALUE,
		encode_open_record({0, tooLong}, out.data(), out.size(), &written));
	// "/abc" needs 8 + 4 = 12 bytes, one more than the 11 offered.
	EXPECT_EQ(B_BAD_VALUE,
		encode_open_record({0, "/abc"}, out.data(), 11, &written));
	EXPECT_EQ(B_OK,
		encode_open_record({0, longest}, out.data(), out.size(), &written));
	EXPECT_EQ(kMaxPayload, written);
}

TEST(ReadRecord, RoundTripsAllSixtyFourBits)
{
	// The positions cover a value in both 32-bit halves, a negative one and the largest, so a
	// truncated half or a lost sign fails.
	const read_record cases[] = {
		{0, 0},
		{40, 100},
		{int64(5) << 32 | 7, 0x10000},
		{-1, 0xFFFFFFFF},
		{INT64_MAX, 1},
	};
	for (const read_record& record : cases) {
		uint8 out[kReadRecordSize];
		encode_read_record(record, out);
		read_record decoded;
		ASSERT_EQ(B_OK, decode_read_record(out, sizeof(out), &decoded));
		EXPECT_EQ(record.position, decoded.position);
		EXPECT_EQ(record.count, decoded.count);
	}

	// Byte i must hold i + 1, which fixes the position in bytes 0 to 7 and the count in 8 to 11,
	// both lowest byte first.
	uint8 out[kReadRecordSize];
	encode_read_record({0x0807060504030201, 0x0C0B0A09}, out);
	for (int i = 0; i < 12; i++)
		EXPECT_EQ(i + 1, out[i]) << "byte " << i;
}

TEST(ReadRecord, DecodeWantsExactlyTwelveBytes)
{
	// One byte longer than a record, so that the length of 13 still lies inside the array.
	// Trailing bytes are refused, not ignored.
	const uint8 data[kReadRecordSize + 1] = {};
	read_record record;
	for (const size_t length : {size_t(0), size_t(11), size_t(13)})
		EXPECT_EQ(B_BAD_VALUE, decode_read_record(data, length, &record));
	EXPECT_EQ(B_OK, decode_read_record(data, kReadRecordSize, &record));
}

// The values are picked to expose narrowing and mix-ups: a negative inode and access time, a size
// of 3 << 33 that needs more than 32 bits, and four different times.
dir_entry_record
sample_entry(std::string_view name)
{
	dir_entry_record record;
	record.inode = -2;
	record.mode = 0100644;
	record.size = int64(3) << 33;
	record.access_time = -5;
	record.modification_time = 1700000000;
	record.change_time = 1700000001;
	record.creation_time = 0;
	record.name = name;
	return record;
}

void
expect_same_entry(const dir_entry_record& a, const dir_entry_record& b)
{
	EXPECT_EQ(a.inode, b.inode);
	EXPECT_EQ(a.mode, b.mode);
	EXPECT_EQ(a.size, b.size);
	EXPECT_EQ(a.access_time, b.access_time);
	EXPECT_EQ(a.modification_time, b.modification_time);
	EXPECT_EQ(a.change_time, b.change_time);
	EXPECT_EQ(a.creation_time, b.creation_time);
	EXPECT_EQ(a.name, b.name);
}

TEST(DirEntry, RoundTripsWithTheFixedLayout)
{
	const dir_entry_record record = sample_entry("notes.txt");
	uint8 out[64];
	size_t written = 0;
	ASSERT_EQ(B_OK, encode_dir_entry(record, out, sizeof(out), &written));
	ASSERT_EQ(40u + 9, written);
	// Mode, size, name length and name are pinned to offsets 8, 12, 36 and 40. The inode and the
	// times are covered only by the round trip below.
	EXPECT_EQ(0100644u, get_le32(out + 8));
	EXPECT_EQ(uint64(3) << 33, get_le64(out + 12));
	EXPECT_EQ(9u, get_le32(out + 36));
	EXPECT_EQ(0, memcmp(out + 40, "notes.txt", 9));

	dir_entry_record decoded;
	size_t consumed = 0;
	ASSERT_EQ(B_OK, decode_dir_entry(out, written, &decoded, &consumed));
	EXPECT_EQ(written, consumed);
	expect_same_entry(record, decoded);

	EXPECT_EQ(B_BAD_VALUE,
		encode_dir_entry(record, out, written - 1, &written));
}

TEST(DirEntry, DecodeRefusesTruncatedRecords)
{
	uint8 out[64];
	size_t written = 0;
	ASSERT_EQ(B_OK,
		encode_dir_entry(sample_entry("abc"), out, sizeof(out), &written));
	dir_entry_record record;
	size_t consumed = 0;
	// The whole record takes 40 + 3 = 43 bytes. Lengths 0 and 39 cut the fixed part; 40 and 42
	// keep it but lack 3 and 1 bytes of the name.
	for (const size_t length :
		{size_t(0), size_t(39), size_t(40), size_t(42)}) {
		EXPECT_EQ(B_BAD_VALUE,
			decode_dir_entry(out, length, &record, &consumed))
			<< length;
	}

	// In 32 bits 40 + 0xFFFFFFFF wraps to 39, which would pass as fitting into 43 bytes.
	put_le32(out + 36, 0xFFFFFFFF);
	EXPECT_EQ(B_BAD_VALUE, decode_dir_entry(out, written, &record, &consumed));
}

TEST(ListingBlock, FillsToExactlyTheBlockLimit)
{
	// One byte larger than the block limit of 65535, so the limit and not the buffer decides
	// below.
	std::vector<uint8> buffer(0x10000);
	TListingBlock block(buffer.data(), buffer.size());

	// Two records that together take exactly 65535 bytes.
	const std::string first(30000 - 40, 'a');
	const std::string second(kMaxListingBlock - 30000 - 40, 'b');
	ASSERT_EQ(B_OK, block.Append(sample_entry(first)));
	// Fits() takes the length of the name and adds the 40 fixed bytes itself.
	EXPECT_TRUE(block.Fits(second.size()));
	EXPECT_FALSE(block.Fits(second.size() + 1));
	// A refused record must leave the block as it was, hence the unchanged size of 30000.
	EXPECT_EQ(B_BAD_VALUE, block.Append(sample_entry(second + "b")));
	EXPECT_EQ(30000u, block.Size());
	ASSERT_EQ(B_OK, block.Append(sample_entry(second)));
	EXPECT_EQ(kMaxListingBlock, block.Size());
	EXPECT_FALSE(block.Fits(0));

	block.MakeEmpty();
	EXPECT_TRUE(block.IsEmpty());
	// This record would take 65536 bytes, so it is refused even by an empty block: sending the
	// block and trying again cannot help.
	const std::string whole(kMaxListingBlock - 40 + 1, 'c');
	EXPECT_FALSE(block.Fits(whole.size()));
	EXPECT_EQ(B_BAD_VALUE, block.Append(sample_entry(whole)));
}

TEST(ListingBlock, SmallBufferLimitsTheBlock)
{
	// With 100 bytes the buffer is the tighter bound: 40 + 60 fits, 40 + 61 does not.
	uint8 buffer[100];
	TListingBlock block(buffer, sizeof(buffer));
	EXPECT_TRUE(block.Fits(60));
	EXPECT_FALSE(block.Fits(61));
}

TEST(DirEntryReader, WalksEveryRecordInOrder)
{
	std::vector<uint8> buffer(0x10000);
	TListingBlock block(buffer.data(), buffer.size());
	// The empty name still makes a record of 40 bytes and must not be taken for the end of the
	// listing.
	const char* names[] = {".", "..", "", "a file with blanks"};
	for (const char* name : names)
		ASSERT_EQ(B_OK, block.Append(sample_entry(name)));

	TDirEntryReader reader(block.Data(), block.Size());
	for (const char* name : names) {
		dir_entry_record record;
		ASSERT_EQ(B_OK, reader.Next(&record));
		expect_same_entry(sample_entry(name), record);
	}
	dir_entry_record record;
	EXPECT_TRUE(reader.AtEnd());
	EXPECT_EQ(B_ENTRY_NOT_FOUND, reader.Next(&record));

	// No bytes at all is an empty listing, not a broken one, even with a null pointer.
	TDirEntryReader empty(nullptr, 0);
	EXPECT_EQ(B_ENTRY_NOT_FOUND, empty.Next(&record));
}

TEST(DirEntryReader, RefusesATruncatedLastRecord)
{
	std::vector<uint8> buffer(256);
	TListingBlock block(buffer.data(), buffer.size());
	ASSERT_EQ(B_OK, block.Append(sample_entry("one")));
	ASSERT_EQ(B_OK, block.Append(sample_entry("two")));

	// Both records take 43 bytes. Cuts of 1 and 3 shorten the last name, 4 reaches into the fixed
	// part and 42 leaves a single byte; a cut of 43 would be a proper end.
	for (const size_t cut : {size_t(1), size_t(3), size_t(4), size_t(42)}) {
		TDirEntryReader reader(block.Data(), block.Size() - cut);
		dir_entry_record record;
		ASSERT_EQ(B_OK, reader.Next(&record)) << cut;
		EXPECT_EQ(B_BAD_VALUE, reader.Next(&record)) << cut;
		// The fault must persist: a second call may not turn it into an end of listing.
		EXPECT_EQ(B_BAD_VALUE, reader.Next(&record)) << cut;
	}
}

TEST(LoginText, SplitsIntoExactlyThreeParts)
{
	struct Case {
		const char* text;
		status_t result;
		const char* user;
		const char* password;
		const char* share;
	};
	// Exactly two separators are required, but each part may be empty. A third "@" is refused,
	// since nothing tells which part it belongs to.
	const Case cases[] = {
		{"alice@secret@docs", B_OK, "alice", "secret", "docs"},
		{"alice@@docs", B_OK, "alice", "", "docs"},
		{"@@", B_OK, "", "", ""},
		{"alice@se@cret@docs", B_BAD_VALUE, "", "", ""},
		{"alice@docs", B_BAD_VALUE, "", "", ""},
		{"alice", B_BAD_VALUE, "", "", ""},
		{"", B_BAD_VALUE, "", "", ""},
	};
	for (const Case& c : cases) {
		login_parts parts;
		ASSERT_EQ(c.result, split_login_text(c.text, &parts)) << c.text;
		if (c.result != B_OK)
			continue;
		EXPECT_EQ(c.user, parts.user);
		EXPECT_EQ(c.password, parts.password);
		EXPECT_EQ(c.share, parts.share);
	}
}

TEST(LoginText, JoinRefusesPartsHoldingTheSeparator)
{
	// The preset value shows that a refused join does not touch the output.
	std::string text = "unchanged";
	EXPECT_EQ(B_BAD_VALUE, make_login_text("a@b", "pw", "docs", &text));
	EXPECT_EQ(B_BAD_VALUE, make_login_text("a", "p@w", "docs", &text));
	EXPECT_EQ(B_BAD_VALUE, make_login_text("a", "pw", "do@cs", &text));
	EXPECT_EQ("unchanged", text);
	ASSERT_EQ(B_OK, make_login_text("alice", "", "docs", &text));
	EXPECT_EQ("alice@@docs", text);
}

TEST(LoginText, PasswordNeverShown)
{
	struct Case {
		const char* text;
		const char* shown;
	};
	// Only the text between the first and second "@" is dropped, or everything after the first if
	// there is no second. This must also hold for texts that split_login_text() refuses.
	const Case cases[] = {
		{"alice@secret@docs", "alice@@docs"},
		{"alice@@docs", "alice@@docs"},
		{"alice@secret", "alice@"},
		{"alice", "alice"},
		{"a@b@c@d", "a@@c@d"},
		{"", ""},
	};
	for (const Case& c : cases)
		EXPECT_EQ(c.shown, login_text_without_password(c.text)) << c.text;
}

TEST(WireText, EndsAtLengthOrEarlierNul)
{
	// Ten characters count here, without the final terminator; the embedded NUL ends the text
	// after five.
	const char data[] = "/docs\0tail";
	EXPECT_EQ("/docs", wire_text(data, sizeof(data) - 1));
	EXPECT_EQ("/do", wire_text(data, 3));
	EXPECT_EQ("", wire_text(data, 0));
	EXPECT_EQ("", wire_text(nullptr, 5));
}

TEST(ReplyStatus, SystemErrorsTravelAsTheirLowBits)
{
	EXPECT_EQ(kReplyNoEntry, reply_status_for_errno(ENOENT));
	EXPECT_EQ(kReplyLoginRefused, reply_status_for_errno(EACCES));
	EXPECT_EQ(EISDIR, reply_status_for_errno(EISDIR));
	// Only the low byte travels: 0x1234 becomes 0x34. The low byte of 0x100 is 0, which would read
	// as success, so it is replaced by kReplyInvalid.
	EXPECT_EQ(0x34, reply_status_for_errno(0x1234));
	EXPECT_EQ(kReplyInvalid, reply_status_for_errno(0x100));
	EXPECT_EQ(kReplyInvalid, reply_status_for_errno(0));
}

}  // namespace
