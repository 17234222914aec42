// BLooper: a handler with a message queue.
//
// All loopers share the one GUI thread of the process. A message posted to a
// looper is delivered through the Qt event queue, in the order posted. A looper
// handles one message at a time: a message that arrives while one of its
// handlers runs a nested event loop (an alert's Go, UpdateIfNeeded) waits
// until that handler has returned. Messages posted to a looper that has not
// started yet (a window before its first Show) wait until it starts.
#ifndef TAMSEL_INTERFACE_LOOPER_H
#define TAMSEL_INTERFACE_LOOPER_H

#include <memory>

#include <Handler.h>
#include <SupportDefs.h>

class BMessage;

class BLooper : public BHandler {
public:
	explicit BLooper(const char* name = nullptr);
	virtual ~BLooper();

	// The message is copied; the caller keeps its own. Fails once the
	// looper has quit (B_BAD_VALUE).
	status_t PostMessage(uint32 command);
	status_t PostMessage(BMessage* message);
	status_t PostMessage(BMessage* message, BHandler* handler,
		BHandler* replyTo = nullptr);

	// B_QUIT_REQUESTED aimed at the looper itself asks QuitRequested and, on
	// true, calls Quit; every other message goes to the handler's
	// MessageReceived.
	virtual void DispatchMessage(BMessage* message, BHandler* handler);
	virtual bool QuitRequested();
	// Stops the looper: queued messages are dropped and no more are taken.
	virtual void Quit();
	// Starts taking messages.
	virtual thread_id Run();

	// Every looper lives on the one GUI thread; the lock orders callers that
	// nest (a window locking another).
	bool Lock();
	void Unlock();

	void AddHandler(BHandler* handler);
	bool RemoveHandler(BHandler* handler);

	bool IsRunning() const;
	bool IsQuitting() const;

	struct Data;

protected:
	Data* LooperData() const { return fLooperData.get(); }

private:
	std::unique_ptr<Data> fLooperData;
};

#endif
