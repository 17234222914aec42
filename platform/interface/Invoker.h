// BInvoker: a message and a target it is sent to.
#ifndef TAMSEL_INTERFACE_INVOKER_H
#define TAMSEL_INTERFACE_INVOKER_H

#include <memory>

#include <Messenger.h>
#include <SupportDefs.h>

class BHandler;
class BLooper;
class BMessage;

class BInvoker {
public:
	BInvoker();
	BInvoker(BMessage* message, const BHandler* handler,
		const BLooper* looper = nullptr);
	virtual ~BInvoker();

	// The invoker owns the message; nullptr removes it.
	virtual status_t SetMessage(BMessage* message);
	BMessage* Message() const;

	virtual status_t SetTarget(const BHandler* handler,
		const BLooper* looper = nullptr);
	virtual status_t SetTarget(BMessenger messenger);
	BHandler* Target(BLooper** looper = nullptr) const;
	BMessenger Messenger() const;

	// Sends the given message, or a copy of the invoker's own, to the target.
	virtual status_t Invoke(BMessage* message = nullptr);

private:
	std::unique_ptr<BMessage> fMessage;
	BMessenger fMessenger;
};

#endif
