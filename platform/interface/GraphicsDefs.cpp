/*
 * Maps each interface colour role to a fixed opaque colour and defines the fully transparent
 * marker colour; a value outside the listed roles gets the panel grey.
 */
#include <GraphicsDefs.h>

const rgb_color B_TRANSPARENT_COLOR = {0x77, 0x74, 0x77, 0x00};

rgb_color
ui_color(color_which which)
{
	switch (which) {
	case B_PANEL_BACKGROUND_COLOR:
	case B_MENU_BACKGROUND_COLOR:
		return make_color(216, 216, 216);
	case B_WINDOW_TAB_COLOR:
		return make_color(255, 203, 0);
	case B_KEYBOARD_NAVIGATION_COLOR:
		return make_color(0, 0, 229);
	case B_DESKTOP_COLOR:
		return make_color(51, 102, 152);
	case B_DOCUMENT_BACKGROUND_COLOR:
		return make_color(255, 255, 255);
	case B_PANEL_TEXT_COLOR:
	case B_DOCUMENT_TEXT_COLOR:
		return make_color(0, 0, 0);
	}
	return make_color(216, 216, 216);
}
