// Whether the editor can open a display, asked before any window exists.
#ifndef TAMSEL_PREFERENCE_DISPLAY_H
#define TAMSEL_PREFERENCE_DISPLAY_H

// The line the editor ends with when it has no display.
inline constexpr const char* kNoDisplayMessage =
	"tamsel-preference: cannot open the display (is DISPLAY set?)";

// Ends the program with kNoDisplayMessage and status 1 when nothing names a
// display. Until display_opened(), a display that is named but cannot be
// opened ends it the same way instead of aborting inside Qt.
void require_display();

// The display is open: Qt's messages go their usual way again.
void display_opened();

#endif
