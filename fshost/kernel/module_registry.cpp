/*
 * Keeps modules by name and counts their users, starting a module on its first get and stopping it
 * on its last put. The map is created on first use with the endpoint module already in it. One
 * lock covers every operation and is held while std_ops runs, so a module's std_ops must not call
 * back into the registry. Entries hold pointers only: a registered module_info must outlive its
 * registration.
 */
#include "module_registry.h"

#include <map>
#include <mutex>
#include <string>

namespace fshost {

namespace {

struct registered_module {
	module_info* info = nullptr;
	int32 references = 0;
};

struct registry {
	std::mutex lock;
	std::map<std::string, registered_module> modules;

	registry()
	{
		module_info* endpoint = &tcp_endpoint_module()->info;
		modules[endpoint->name].info = endpoint;
	}
};

registry&
modules()
{
	static registry instance;
	return instance;
}

}  // namespace

status_t
register_module(module_info* info)
{
	if (info == nullptr || info->name == nullptr)
		return B_BAD_VALUE;
	registry& all = modules();
	std::lock_guard<std::mutex> guard(all.lock);
	// Finds the entry of that name or creates it; the zero count makes the next get initialize the
	// new module.
	registered_module& slot = all.modules[info->name];
	slot.info = info;
	slot.references = 0;
	return B_OK;
}

status_t
unregister_module(const char* name)
{
	if (name == nullptr)
		return B_BAD_VALUE;
	registry& all = modules();
	std::lock_guard<std::mutex> guard(all.lock);
	return all.modules.erase(name) == 1 ? B_OK : B_ENTRY_NOT_FOUND;
}

int32
count_module_references(const char* name)
{
	registry& all = modules();
	std::lock_guard<std::mutex> guard(all.lock);
	const auto found = all.modules.find(name != nullptr ? name : "");
	return found != all.modules.end() ? found->second.references : 0;
}

}  // namespace fshost

using fshost::modules;

extern "C" status_t
get_module(const char* path, module_info** info)
{
	if (path == nullptr || info == nullptr)
		return B_BAD_VALUE;
	auto& all = modules();
	std::lock_guard<std::mutex> guard(all.lock);
	const auto found = all.modules.find(path);
	if (found == all.modules.end())
		return B_ENTRY_NOT_FOUND;
	auto& module = found->second;
	if (module.references == 0 && module.info->std_ops != nullptr) {
		// A failed init leaves the count at 0 and *info untouched, so the next get tries again.
		const status_t status = module.info->std_ops(B_MODULE_INIT);
		if (status != B_OK)
			return status;
	}
	module.references++;
	*info = module.info;
	return B_OK;
}

extern "C" status_t
put_module(const char* path)
{
	if (path == nullptr)
		return B_BAD_VALUE;
	auto& all = modules();
	std::lock_guard<std::mutex> guard(all.lock);
	const auto found = all.modules.find(path);
	// Refusing a put without a get keeps the count from going below zero.
	if (found == all.modules.end() || found->second.references == 0)
		return B_BAD_VALUE;
	auto& module = found->second;
	// After two gets, the first put goes from 2 to 1 and does nothing more; the second reaches 0
	// and stops the module. The entry stays, so a later get starts it again.
	if (--module.references == 0 && module.info->std_ops != nullptr)
		module.info->std_ops(B_MODULE_UNINIT);
	return B_OK;
}
