// Window titles as the X server holds them. Qt gives a window with an
// empty title the program's name in _NET_WM_NAME, so that a window manager
// shows that name; a window whose title is meant to be empty must lose it.
#ifndef TAMSEL_INTERFACE_NATIVETITLE_H
#define TAMSEL_INTERFACE_NATIVETITLE_H

class QWidget;

// Creates the top-level widget's native window when it has none yet and,
// on X11, leaves it an empty WM_NAME and no _NET_WM_NAME. Elsewhere it does
// nothing more.
void clear_native_title(QWidget* window);

#endif
