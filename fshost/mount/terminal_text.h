// Text from the network made safe to print on a terminal.
#ifndef TAMSEL_FSHOST_TERMINAL_TEXT_H
#define TAMSEL_FSHOST_TERMINAL_TEXT_H

#include <string>
#include <string_view>

namespace fshost {

// text with every control character shown as '?', so that it cannot steer
// the terminal: those of ASCII and DEL; the C1 set, both as UTF-8
// (U+0080 to U+009F) and as the single bytes 0x80 to 0x9F that 8-bit
// terminals act on where they are not part of a UTF-8 character; and the
// line and paragraph separators U+2028 and U+2029. Everything else, UTF-8
// or not, is kept as it came.
std::string terminal_text(std::string_view text);

}  // namespace fshost

#endif
