// libFuzzer target for tamsel-mount's LAN browser: the input is the
// datagrams that arrive on the announcement port, one after another, each
// after the first introduced by kNextDatagram and one byte that picks its
// sender from kSenders. Every datagram is read from a buffer of exactly its
// size, as received, and applied to the list of servers, which must follow a
// plain model of it; what --watch and --list print must be free of control
// characters, as the C library's UTF-8 locale tells them.
#include "server_browser.h"

#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

using namespace fshost;

namespace {

constexpr std::string_view kNextDatagram = "\nFROM ";
const std::string kSenders[] = {"10.0.0.1", "10.0.0.2", "192.168.1.20"};
constexpr std::string_view kHello = "\nTAMSELD1.0,HELLO,";
constexpr std::string_view kBye = "\nTAMSELD1.0,BYE,,\n";

using model = std::map<std::string, std::pair<std::string, std::string>>;

void
check(bool condition)
{
	if (!condition)
		abort();
}

// True when text holds no control character: none that the C library
// classes so, and no single byte 0x80 to 0x9f outside a UTF-8 character,
// which 8-bit terminals take for one.
bool
free_of_controls(std::string_view text)
{
	mbstate_t state = {};
	size_t offset = 0;
	while (offset < text.size()) {
		wchar_t wide = 0;
		const size_t used = mbrtowc(&wide, text.data() + offset,
			text.size() - offset, &state);
		if (used == 0 || (used <= MB_LEN_MAX && iswcntrl(wide)))
			return false;
		if (used <= MB_LEN_MAX && wide <= 0x10ffff) {
			offset += used;
			continue;
		}
		// Not a character of UTF-8: one byte of some other set.
		const unsigned char byte = static_cast<unsigned char>(text[offset]);
		if (byte >= 0x80 && byte <= 0x9f)
			return false;
		state = {};
		offset++;
	}
	return true;
}

// A printed line: fields separated by tabs, a newline at the end, and no
// other control character.
void
check_line(std::string_view line, size_t fields)
{
	check(line.ends_with('\n'));
	line.remove_suffix(1);
	for (size_t field = 1; field < fields; field++) {
		const size_t tab = line.find('\t');
		check(tab != std::string_view::npos);
		check(free_of_controls(line.substr(0, tab)));
		line.remove_prefix(tab + 1);
	}
	check(free_of_controls(line));
}

// The list as printed: one line per server of the model, in address order,
// a field without control characters shown as it came.
void
check_lines(const TServerList& servers, const model& heard)
{
	const std::string lines = servers.Lines();
	std::string_view rest = lines;
	for (const auto& [address, fields] : heard) {
		const size_t end = rest.find('\n');
		check(end != std::string_view::npos);
		const std::string_view line = rest.substr(0, end + 1);
		check(line.starts_with(address + "\t"));
		check_line(line, 3);
		if (free_of_controls(fields.first) && free_of_controls(fields.second))
			check(line
				== address + "\t" + fields.first + "\t" + fields.second + "\n");
		rest.remove_prefix(end + 1);
	}
	check(rest.empty());
}

// What the parser took from the datagram must be the datagram itself, and
// what it refused must not be anything a server sends.
void
check_parsed(std::string_view datagram, bool parsed,
	const server_announcement& announcement)
{
	if (!parsed) {
		const bool hello = datagram.starts_with(kHello)
			&& datagram.ends_with('\n') && datagram.size() > kHello.size()
			&& datagram
					.substr(kHello.size(), datagram.size() - kHello.size() - 1)
					.find(',')
				!= std::string_view::npos;
		check(datagram != kBye && !hello);
		return;
	}
	if (!announcement.hello) {
		check(datagram == kBye);
		check(announcement.comment.empty() && announcement.shares.empty());
		return;
	}
	check(announcement.comment.find(',') == std::string::npos);
	check(datagram
		== std::string(kHello) + announcement.comment + ","
			+ announcement.shares + "\n");
}

TServerList::change
expected_change(model* heard, const std::string& sender,
	const server_announcement& announcement)
{
	if (!announcement.hello)
		return heard->erase(sender) == 1 ? TServerList::kRemoved
										 : TServerList::kNone;
	const std::pair<std::string, std::string> fields(announcement.comment,
		announcement.shares);
	const auto [found, added] = heard->emplace(sender, fields);
	if (added)
		return TServerList::kAdded;
	if (found->second == fields)
		return TServerList::kNone;
	found->second = fields;
	return TServerList::kChanged;
}

// One datagram from sender, as the browser receives it.
void
receive(std::string_view bytes, const std::string& sender, TServerList* servers,
	model* heard, server_announcement* announcement)
{
	// A copy of exactly the datagram's size, so that a read beyond it is
	// caught.
	const std::unique_ptr<char[]> copy(new char[bytes.size()]);
	memcpy(copy.get(), bytes.data(), bytes.size());
	const std::string_view datagram(copy.get(), bytes.size());

	// The announcement keeps what the last datagram left in it.
	const bool parsed = parse_announcement(datagram, announcement);
	check_parsed(datagram, parsed, *announcement);
	if (!parsed)
		return;
	const TServerList::change expected = expected_change(heard, sender,
		*announcement);
	const TServerList::change change = servers->Apply(sender, *announcement);
	check(change == expected);
	check(servers->Count() == heard->size());

	const std::string printed = TServerList::ChangeLine(change, sender,
		*announcement);
	switch (change) {
	case TServerList::kNone:
		check(printed.empty());
		break;
	case TServerList::kRemoved:
		check(printed == "- " + sender + "\n");
		break;
	default:
		check(printed.starts_with("+ " + sender + "\t"));
		check_line(printed, 3);
		break;
	}
	if (!announcement->hello)
		check(("\n" + servers->Lines()).find("\n" + sender + "\t")
			== std::string::npos);
}

}  // namespace

extern "C" int
LLVMFuzzerInitialize(int*, char***)
{
	check(setlocale(LC_CTYPE, "C.UTF-8") != nullptr);
	return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
	std::string_view rest(reinterpret_cast<const char*>(input), size);
	TServerList servers;
	model heard;
	server_announcement announcement;
	const std::string* sender = &kSenders[0];
	while (true) {
		const size_t next = rest.find(kNextDatagram);
		receive(rest.substr(0, next), *sender, &servers, &heard, &announcement);
		if (next == std::string_view::npos
			|| next + kNextDatagram.size() >= rest.size())
			break;
		rest.remove_prefix(next + kNextDatagram.size());
		const unsigned char pick = static_cast<unsigned char>(rest[0]);
		sender = &kSenders[pick % std::size(kSenders)];
		rest.remove_prefix(1);
	}
	check_lines(servers, heard);
	return 0;
}
