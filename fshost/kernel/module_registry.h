// The modules a file system can ask the kernel for by name. The host
// registers "network/bone_endpoint" (TCP over Linux sockets) at start; a test
// host may put a module of its own in its place.
#ifndef TAMSEL_FSHOST_MODULE_REGISTRY_H
#define TAMSEL_FSHOST_MODULE_REGISTRY_H

#include "kernel_host.h"

namespace fshost {

// The stream endpoint module of this host.
bone_endpoint_module_info* tcp_endpoint_module();

// Makes a module available under its info->name, replacing an earlier one of
// that name. B_BAD_VALUE for a module without a name.
status_t register_module(module_info* info);
// Takes the module away; later gets fail with B_ENTRY_NOT_FOUND.
status_t unregister_module(const char* name);
// Outstanding gets of a module (for checks that every get was put).
int32 count_module_references(const char* name);

}  // namespace fshost

#endif
