// BMessenger: the address of a handler in a looper.
#ifndef TAMSEL_INTERFACE_MESSENGER_H
#define TAMSEL_INTERFACE_MESSENGER_H

#include <AppDefs.h>
#include <SupportDefs.h>

class BHandler;
class BLooper;
class BMessage;

class BMessenger {
public:
	BMessenger();
	// With a handler only, the looper is the handler's own.
	BMessenger(const BHandler* handler, const BLooper* looper = nullptr,
		status_t* result = nullptr);
	BMessenger(const BMessenger& other) = default;
	BMessenger& operator=(const BMessenger& other) = default;

	// Posts a copy of the message; nothing waits for a reply.
	status_t SendMessage(BMessage* message, BHandler* replyTo = nullptr,
		bigtime_t timeout = B_INFINITE_TIMEOUT) const;

	bool IsValid() const;
	BHandler* Target(BLooper** looper) const;

	bool operator==(const BMessenger& other) const
	{
		return fHandler == other.fHandler && fLooper == other.fLooper;
	}

private:
	BHandler* fHandler;  // nullptr: the looper's preferred handler, itself
	BLooper* fLooper;
};

#endif
