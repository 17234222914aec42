/*
 * Turns an invoked control's message into a stamped copy and then picks the receiver for it.
 */
#include "InvocationTarget.h"

#include <Invoker.h>
#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <View.h>
#include <Window.h>

bool
stamped_invocation(const BInvoker& invoker, const BMessage* message,
	BView* source, BMessage* copy)
{
	const BMessage* original = message != nullptr ? message : invoker.Message();
	if (original == nullptr)
		return false;
	*copy = *original;
	// The stamps go on the copy, so the invoker's stored message does not gather new fields at
	// each invocation.
	copy->AddInt64("when", system_time());
	copy->AddPointer("source", source);
	return true;
}

status_t
send_invocation(const BInvoker& invoker, BWindow* window, BMessage& message)
{
	BMessenger target = invoker.Messenger();
	if (!target.IsValid() && invoker.Target() == nullptr) {
		if (window == nullptr)
			return B_BAD_VALUE;
		target = BMessenger(window);
	}
	return target.SendMessage(&message);
}
