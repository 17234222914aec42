/*
 * Holds its target as plain pointers and checks on each use, through resolve_looper, whether it is
 * still alive. With a looper set, that looper decides; with only a handler, the handler is asked
 * for its looper at every send, so the messenger follows a handler that moves. Sending then goes
 * through the looper's PostMessage.
 */
#include <Messenger.h>

#include <KitErrors.h>
#include <Looper.h>
#include <Message.h>

namespace {

// The looper that the handler belongs to now, when both are alive.
BLooper*
resolve_looper(BHandler* handler, BLooper* looper)
{
	if (looper != nullptr)
		return BHandler::IsAlive(looper) ? looper : nullptr;
	if (!BHandler::IsAlive(handler))
		return nullptr;
	return handler->Looper();
}

}  // namespace

BMessenger::BMessenger()
	: fHandler(nullptr),
	  fLooper(nullptr)
{
}

BMessenger::BMessenger(const BHandler* handler, const BLooper* looper,
	status_t* result)
	: fHandler(const_cast<BHandler*>(handler)),
	  fLooper(const_cast<BLooper*>(looper))
{
	status_t status = B_OK;
	if (fHandler == nullptr && fLooper == nullptr)
		status = B_BAD_VALUE;
	else if (fHandler != nullptr && fLooper != nullptr
		&& fHandler->Looper() != fLooper)
		status = B_BAD_HANDLER;
	// A looper aimed at as a handler is addressed as the looper itself.
	if (fHandler != nullptr && fLooper == nullptr
		&& fHandler->Looper() == fHandler) {
		// The cast holds because a handler that is its own looper is a looper. Clearing fHandler
		// makes this messenger equal to one built from a null handler and that looper.
		fLooper = static_cast<BLooper*>(fHandler);
		fHandler = nullptr;
	}
	if (result != nullptr)
		*result = status;
}

status_t
BMessenger::SendMessage(BMessage* message, BHandler* replyTo, bigtime_t) const
{
	if (message == nullptr)
		return B_BAD_VALUE;
	BLooper* looper = resolve_looper(fHandler, fLooper);
	if (looper == nullptr)
		return B_BAD_HANDLER;
	return looper->PostMessage(message, fHandler, replyTo);
}

bool
BMessenger::IsValid() const
{
	return resolve_looper(fHandler, fLooper) != nullptr;
}

BHandler*
BMessenger::Target(BLooper** looper) const
{
	if (looper != nullptr)
		*looper = resolve_looper(fHandler, fLooper);
	return fHandler;
}
