// Owns a loaded settings handle and releases it however the caller's work
// with the tree ends.
#ifndef TAMSEL_SETTINGS_SETTINGS_HANDLE_H
#define TAMSEL_SETTINGS_SETTINGS_HANDLE_H

#include "driver_settings.h"

class TSettingsHandle {
public:
	explicit TSettingsHandle(const char* path)
		: handle(load_driver_settings_from_path(path))
	{
	}
	TSettingsHandle(const TSettingsHandle&) = delete;
	TSettingsHandle& operator=(const TSettingsHandle&) = delete;
	~TSettingsHandle()
	{
		if (handle != nullptr)
			unload_driver_settings(handle);
	}

	void* const handle;
};

#endif
