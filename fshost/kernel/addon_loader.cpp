/*
 * Opens a file-system add-on as a shared library and hands out a TAddon, which owns the handle,
 * only once both required symbols are found and the interface version matches.
 */
#include "addon_loader.h"

#include <dlfcn.h>

namespace fshost {

TAddon::TAddon(void* handle, const vnode_ops* ops, std::string path)
	: fHandle(handle),
	  fOps(ops),
	  fPath(std::move(path))
{
}

TAddon::~TAddon()
{
	// The operation table lies inside the library, so fOps dangles from here on.
	dlclose(fHandle);
}

status_t
TAddon::Load(const std::string& path, std::unique_ptr<TAddon>* addon,
	std::string* error)
{
	// RTLD_NOW makes an unresolved function fail here instead of at its first call.
	void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (handle == nullptr) {
		const char* reason = dlerror();
		*error = "cannot load the file-system add-on: "
			+ std::string(reason != nullptr ? reason : path);
		return B_ENTRY_NOT_FOUND;
	}
	const int32* version = static_cast<const int32*>(
		dlsym(handle, TAMSEL_API_VERSION_SYMBOL));
	const vnode_ops* ops = static_cast<const vnode_ops*>(
		dlsym(handle, TAMSEL_FS_ENTRY_SYMBOL));
	if (version == nullptr || ops == nullptr) {
		*error = path + " is not a file-system add-on: it lacks "
			+ (version == nullptr ? TAMSEL_API_VERSION_SYMBOL
								  : TAMSEL_FS_ENTRY_SYMBOL);
		dlclose(handle);
		return B_BAD_VALUE;
	}
	if (*version != B_CUR_FS_API_VERSION) {
		*error = path + " follows interface version " + std::to_string(*version)
			+ "; this host offers version "
			+ std::to_string(B_CUR_FS_API_VERSION);
		// version points into the library, so the message that reads it is built before the close.
		dlclose(handle);
		return B_BAD_VALUE;
	}
	addon->reset(new TAddon(handle, ops, path));
	return B_OK;
}

}  // namespace fshost
