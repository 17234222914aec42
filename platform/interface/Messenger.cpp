#include <Messenger.h>

#include <KitErrors.h>
#include <Looper.h>
#include <Message.h>

namespace {

// The looper that the handler belongs to now, when both are alive.
BLooper*
resolve_looper(BHandler* handler, BLooper* looper)
{
	if (looper != NULL)
		return BHandler::IsAlive(looper) ? looper : NULL;
	if (!BHandler::IsAlive(handler))
		return NULL;
	return handler->Looper();
}

}  // namespace

BMessenger::BMessenger()
	: fHandler(NULL),
	  fLooper(NULL)
{
}

BMessenger::BMessenger(const BHandler* handler, const BLooper* looper,
	status_t* result)
	: fHandler(const_cast<BHandler*>(handler)),
	  fLooper(const_cast<BLooper*>(looper))
{
	status_t status = B_OK;
	if (fHandler == NULL && fLooper == NULL)
		status = B_BAD_VALUE;
	else if (fHandler != NULL && fLooper != NULL
		&& fHandler->Looper() != fLooper)
		status = B_BAD_HANDLER;
	// A looper aimed at as a handler is addressed as the looper itself.
	if (fHandler != NULL && fLooper == NULL && fHandler->Looper() == fHandler) {
		fLooper = static_cast<BLooper*>(fHandler);
		fHandler = NULL;
	}
	if (result != NULL)
		*result = status;
}

status_t
BMessenger::SendMessage(uint32 command, BHandler* replyTo) const
{
	BMessage message(command);
	return SendMessage(&message, replyTo);
}

status_t
BMessenger::SendMessage(BMessage* message, BHandler* replyTo, bigtime_t) const
{
	if (message == NULL)
		return B_BAD_VALUE;
	BLooper* looper = resolve_looper(fHandler, fLooper);
	if (looper == NULL)
		return B_BAD_HANDLER;
	return looper->PostMessage(message, fHandler, replyTo);
}

bool
BMessenger::IsValid() const
{
	return resolve_looper(fHandler, fLooper) != NULL;
}

BHandler*
BMessenger::Target(BLooper** looper) const
{
	if (looper != NULL)
		*looper = resolve_looper(fHandler, fLooper);
	return fHandler;
}
