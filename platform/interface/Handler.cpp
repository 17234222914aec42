/*
 * Keeps a process-wide set of live handler addresses, so code holding a bare pointer can ask
 * whether the object still exists before using it. The constructor and destructor maintain the set
 * under one mutex.
 */
#include <Handler.h>

#include <mutex>
#include <unordered_set>

#include <Looper.h>

namespace {

std::mutex&
alive_lock()
{
	static std::mutex lock;
	return lock;
}

std::unordered_set<const BHandler*>&
alive_handlers()
{
	static std::unordered_set<const BHandler*> handlers;
	return handlers;
}

}  // namespace

BHandler::BHandler(const char* name)
	: fName(name != nullptr ? name : ""),
	  fLooper(nullptr)
{
	std::lock_guard<std::mutex> guard(alive_lock());
	alive_handlers().insert(this);
}

BHandler::~BHandler()
{
	// Leaving the looper's list here keeps that looper from later writing through a dangling
	// pointer.
	if (fLooper != nullptr && fLooper != this)
		fLooper->RemoveHandler(this);
	std::lock_guard<std::mutex> guard(alive_lock());
	alive_handlers().erase(this);
}

void
BHandler::MessageReceived(BMessage*)
{
}

BLooper*
BHandler::Looper() const
{
	return fLooper;
}

const char*
BHandler::Name() const
{
	return fName.c_str();
}

void
BHandler::SetName(const char* name)
{
	fName = name != nullptr ? name : "";
}

bool
BHandler::IsAlive(const BHandler* handler)
{
	if (handler == nullptr)
		return false;
	std::lock_guard<std::mutex> guard(alive_lock());
	return alive_handlers().count(handler) != 0;
}
