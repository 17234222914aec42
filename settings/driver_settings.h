// Reader of the driver-settings syntax: nested, named parameters with values.
// A loaded file is an opaque handle that owns a read-only tree; every name
// and value points into the handle's own copy of the text.
#ifndef TAMSEL_SETTINGS_DRIVER_SETTINGS_H
#define TAMSEL_SETTINGS_DRIVER_SETTINGS_H

#include "SupportDefs.h"

#ifdef __cplusplus
extern "C" {
#endif

struct driver_parameter {
	char* name;
	int32 value_count;
	char** values;
	int32 parameter_count;
	struct driver_parameter* parameters;
};

struct driver_settings {
	int32 parameter_count;
	struct driver_parameter* parameters;
};

// A handle for the parsed file, or null when it cannot be opened or read, is
// empty or longer than 32767 bytes, or holds malformed text.
void* load_driver_settings_from_path(const char* path);
// The tree of a live handle, null for an invalid one.
const struct driver_settings* get_driver_settings(void* handle);
// Releases the handle and its tree: B_OK, or B_BAD_VALUE for an invalid one.
status_t unload_driver_settings(void* handle);
// The same operation under its second name.
status_t delete_driver_settings(void* handle);
// The start of the handle's copy of the text (words are ended in place, so
// it is not one string), for a caller that maps a name or value back to its
// place in the file; null for an invalid handle.
const char* get_driver_settings_text(void* handle);

#ifdef __cplusplus
}
#endif

#endif
