// Loads a file-system add-on with dlopen and finds its two exports: the
// interface version, which must be 2, and the operation table.
#ifndef TAMSEL_FSHOST_ADDON_LOADER_H
#define TAMSEL_FSHOST_ADDON_LOADER_H

#include "kernel_host.h"

#include <memory>
#include <string>

namespace fshost {

class TAddon {
public:
	// On failure returns an error with a one-line reason in *error.
	static status_t Load(const std::string& path,
		std::unique_ptr<TAddon>* addon, std::string* error);

	~TAddon();

	TAddon(const TAddon&) = delete;
	TAddon& operator=(const TAddon&) = delete;

	const vnode_ops* Ops() const { return fOps; }
	const std::string& Path() const { return fPath; }

private:
	TAddon(void* handle, const vnode_ops* ops, std::string path);

	void* fHandle;
	const vnode_ops* fOps;
	std::string fPath;
};

}  // namespace fshost

#endif
