// The queue and state of a looper, shared by the looper, the application and
// the windows.
#ifndef TAMSEL_INTERFACE_LOOPERDATA_H
#define TAMSEL_INTERFACE_LOOPERDATA_H

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <QEvent>
#include <QObject>

#include <Looper.h>
#include <Message.h>

// Carries one posted message through the Qt event queue.
class TMessageEvent : public QEvent {
public:
	static QEvent::Type EventType();

	TMessageEvent(std::unique_ptr<BMessage> message, BHandler* handler)
		: QEvent(EventType()),
		  fMessage(std::move(message)),
		  fHandler(handler)
	{
	}

	std::unique_ptr<BMessage> fMessage;
	BHandler* fHandler;
};

// The Qt object that receives a looper's message events.
class TLooperPort : public QObject {
public:
	explicit TLooperPort(BLooper::Data* data)
		: fData(data)
	{
	}
	bool event(QEvent* event) override;

private:
	BLooper::Data* fData;
};

struct queued_message {
	std::unique_ptr<BMessage> message;
	BHandler* handler;
};

struct BLooper::Data {
	explicit Data(BLooper* owner)
		: self(owner)
	{
	}

	// The port lives on the GUI thread, whichever thread posts first.
	void MakePort();
	void Arrived(std::unique_ptr<BMessage> message, BHandler* handler);
	void Drain();
	status_t Post(std::unique_ptr<BMessage> message, BHandler* handler);

	BLooper* self;
	std::unique_ptr<TLooperPort> port;
	std::deque<queued_message> queue;
	std::vector<queued_message> beforeRun;
	std::vector<BHandler*> handlers;
	std::recursive_mutex lock;
	int lockCount = 0;
	int blocked = 0;  // > 0 while the looper's own messages must wait
	bool running = false;
	std::atomic<bool> quitting{false};
	bool inDispatch = false;
	BMessage* current = nullptr;
};

#endif
