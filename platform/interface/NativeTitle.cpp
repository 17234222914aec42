/*
 * Empties a window's title directly on the X server, through Qt's own xcb connection. The native
 * window must exist first; the legacy title is then replaced, the UTF-8 one deleted, and the
 * requests flushed.
 */
#include "NativeTitle.h"

#include <cstdlib>
#include <cstring>

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

namespace {

xcb_atom_t
atom_named(xcb_connection_t* connection, const char* name)
{
	xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection,
		xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name),
		nullptr);
	// No reply means the request failed; XCB_ATOM_NONE makes the caller skip the deletion.
	if (reply == nullptr)
		return XCB_ATOM_NONE;
	const xcb_atom_t atom = reply->atom;
	// xcb allocates replies with malloc and leaves freeing to the caller, hence the copy of the
	// atom beforehand.
	std::free(reply);
	return atom;
}

}  // namespace

void
clear_native_title(QWidget* window)
{
	const xcb_window_t id = xcb_window_t(window->winId());
	auto* x11 = qGuiApp != nullptr
		? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
		: nullptr;
	if (x11 == nullptr || x11->connection() == nullptr)
		return;
	xcb_connection_t* connection = x11->connection();
	xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME,
		XCB_ATOM_STRING, 8, 0, "");
	const xcb_atom_t netName = atom_named(connection, "_NET_WM_NAME");
	if (netName != XCB_ATOM_NONE)
		xcb_delete_property(connection, id, netName);
	// xcb buffers requests, so without a flush the deletion could wait indefinitely.
	xcb_flush(connection);
}
