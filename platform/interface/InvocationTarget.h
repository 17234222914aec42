// Where an invoked control's message goes.
#ifndef TAMSEL_INTERFACE_INVOCATION_TARGET_H
#define TAMSEL_INTERFACE_INVOCATION_TARGET_H

#include <SupportDefs.h>

class BInvoker;
class BMessage;
class BView;
class BWindow;

// Copies `message`, or the invoker's own message when it is nullptr, into *copy
// and stamps it with the time and the view that sends it. False when there is
// no message to send.
bool stamped_invocation(const BInvoker& invoker, const BMessage* message,
	BView* source, BMessage* copy);

// Sends `message` to the invoker's target; with no target set, to `window`.
// B_BAD_VALUE when there is neither.
status_t send_invocation(const BInvoker& invoker, BWindow* window,
	BMessage& message);

#endif
