/*
 * Pairs an owned message with a messenger that names its target. Invoke sends the message it is
 * given, or the stored one when given none.
 */
#include <Invoker.h>

#include <KitErrors.h>
#include <Looper.h>
#include <Message.h>

BInvoker::BInvoker()
{
}

BInvoker::BInvoker(BMessage* message, const BHandler* handler,
	const BLooper* looper)
	: fMessage(message)
{
	if (handler != nullptr || looper != nullptr)
		fMessenger = BMessenger(handler, looper);
}

BInvoker::~BInvoker()
{
}

status_t
BInvoker::SetMessage(BMessage* message)
{
	// Resetting to the pointer already held would delete the message and leave the invoker with a
	// dangling pointer.
	if (message != fMessage.get())
		fMessage.reset(message);
	return B_OK;
}

BMessage*
BInvoker::Message() const
{
	return fMessage.get();
}

status_t
BInvoker::SetTarget(const BHandler* handler, const BLooper* looper)
{
	if (handler == nullptr && looper == nullptr) {
		fMessenger = BMessenger();
		return B_OK;
	}
	status_t status;
	// The messenger is replaced even when the status is an error, so a failed call does not keep
	// the previous target.
	fMessenger = BMessenger(handler, looper, &status);
	return status;
}

status_t
BInvoker::SetTarget(BMessenger messenger)
{
	fMessenger = messenger;
	return B_OK;
}

BHandler*
BInvoker::Target(BLooper** looper) const
{
	BLooper* found = nullptr;
	BHandler* handler = fMessenger.Target(&found);
	if (looper != nullptr)
		*looper = found;
	// A messenger aimed at a looper itself names the looper as the target.
	return handler != nullptr ? handler : static_cast<BHandler*>(found);
}

BMessenger
BInvoker::Messenger() const
{
	return fMessenger;
}

status_t
BInvoker::Invoke(BMessage* message)
{
	BMessage* toSend = message != nullptr ? message : fMessage.get();
	if (toSend == nullptr)
		return B_BAD_VALUE;
	return fMessenger.SendMessage(toSend);
}
