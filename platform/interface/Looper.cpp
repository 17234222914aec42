/*
 * Delivers messages to handlers through the Qt event queue. Post wraps a message in an event for
 * the looper's port; the port passes it to Arrived, which holds it in beforeRun until Run is
 * called and in queue afterwards. Drain then dispatches the queue one message at a time. Once
 * quitting is set, posting fails and messages still on their way are dropped.
 */
#include <Looper.h>

#include <algorithm>

#include <QCoreApplication>
#include <QMetaObject>

#include <AppDefs.h>
#include <KitErrors.h>

#include "LooperData.h"

QEvent::Type
TMessageEvent::EventType()
{
	static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
	return type;
}

bool
TLooperPort::event(QEvent* event)
{
	if (event->type() != TMessageEvent::EventType())
		return QObject::event(event);
	TMessageEvent* messageEvent = static_cast<TMessageEvent*>(event);
	fData->Arrived(std::move(messageEvent->fMessage), messageEvent->fHandler);
	return true;
}

status_t
BLooper::Data::Post(std::unique_ptr<BMessage> message, BHandler* handler)
{
	if (quitting)
		return B_BAD_VALUE;
	if (QCoreApplication::instance() == nullptr)
		return B_NO_INIT;
	// A looper built before the application object has no port yet.
	if (!port)
		MakePort();
	QCoreApplication::postEvent(port.get(),
		new TMessageEvent(std::move(message), handler));
	return B_OK;
}

void
BLooper::Data::MakePort()
{
	port.reset(new TLooperPort(this));
	// Qt delivers an event on the thread its receiver lives on, so a port made elsewhere is moved
	// to the GUI thread.
	if (QCoreApplication::instance() != nullptr)
		port->moveToThread(QCoreApplication::instance()->thread());
}

void
BLooper::Data::Arrived(std::unique_ptr<BMessage> message, BHandler* handler)
{
	if (quitting)
		return;
	if (!running) {
		beforeRun.push_back(queued_message{std::move(message), handler});
		return;
	}
	queue.push_back(queued_message{std::move(message), handler});
	Drain();
}

void
BLooper::Data::Drain()
{
	// A message that arrives during a handler's nested event loop stops here; the outer Drain
	// takes it once that handler returns.
	if (inDispatch || blocked > 0)
		return;
	inDispatch = true;
	while (!queue.empty() && !quitting) {
		// The message leaves the queue before dispatch, because a handler that calls Quit clears
		// the queue and would otherwise destroy the message it is working on.
		queued_message next = std::move(queue.front());
		queue.pop_front();
		BHandler* handler = next.handler != nullptr ? next.handler : self;
		// The handler may have been deleted or moved to another looper since the post. IsAlive
		// compares only the address, so it must come before the call to Looper.
		if (handler != self
			&& (!BHandler::IsAlive(handler) || handler->Looper() != self))
			continue;
		current = next.message.get();
		self->DispatchMessage(next.message.get(), handler);
		current = nullptr;
	}
	inDispatch = false;
}

BLooper::BLooper(const char* name)
	: BHandler(name),
	  fLooperData(new Data(this))
{
	// A looper is its own first handler.
	BHandler::fLooper = this;
	if (QCoreApplication::instance() != nullptr)
		fLooperData->MakePort();
}

BLooper::~BLooper()
{
	// Handlers outlive the looper; clearing their pointer keeps their destructors from calling
	// back into it.
	for (BHandler* handler : fLooperData->handlers)
		handler->fLooper = nullptr;
	BHandler::fLooper = nullptr;
}

status_t
BLooper::PostMessage(uint32 command)
{
	BMessage message(command);
	return PostMessage(&message, nullptr);
}

status_t
BLooper::PostMessage(BMessage* message)
{
	return PostMessage(message, nullptr);
}

status_t
BLooper::PostMessage(BMessage* message, BHandler* handler, BHandler*)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	if (handler != nullptr && handler != this && handler->Looper() != this)
		return B_BAD_HANDLER;
	return fLooperData->Post(std::make_unique<BMessage>(*message), handler);
}

void
BLooper::DispatchMessage(BMessage* message, BHandler* handler)
{
	// A quit request aimed at another handler is delivered like an ordinary message.
	if (message->what == B_QUIT_REQUESTED && handler == this) {
		if (QuitRequested())
			Quit();
		return;
	}
	handler->MessageReceived(message);
}

bool
BLooper::QuitRequested()
{
	return true;
}

void
BLooper::Quit()
{
	// The flag is not reset afterwards, so Run cannot start the looper again.
	fLooperData->quitting = true;
	fLooperData->queue.clear();
	fLooperData->beforeRun.clear();
}

thread_id
BLooper::Run()
{
	Data& data = *fLooperData;
	if (data.running || data.quitting)
		return 0;
	data.running = true;
	// Messages that came before the start go first, ahead of any already on
	// their way through the event queue; they are handled on the loop's next
	// turn, not inside this call.
	for (queued_message& entry : data.beforeRun)
		data.queue.push_back(std::move(entry));
	data.beforeRun.clear();
	if (!data.queue.empty() && QCoreApplication::instance() != nullptr) {
		if (!data.port)
			data.MakePort();
		// The port is the context of the queued call and belongs to this data, so Qt discards the
		// call if both are destroyed first.
		Data* pending = &data;
		QMetaObject::invokeMethod(
			data.port.get(), [pending] { pending->Drain(); },
			Qt::QueuedConnection);
	}
	return 0;
}

bool
BLooper::Lock()
{
	// The mutex is recursive, so one thread may nest Lock calls, each needing its own Unlock.
	fLooperData->lock.lock();
	fLooperData->lockCount++;
	return true;
}

void
BLooper::Unlock()
{
	if (fLooperData->lockCount == 0)
		return;
	fLooperData->lockCount--;
	fLooperData->lock.unlock();
}

void
BLooper::AddHandler(BHandler* handler)
{
	if (handler == nullptr || handler == this)
		return;
	// A handler belongs to one looper at a time, so it leaves the old one first.
	if (handler->fLooper != nullptr && handler->fLooper != this)
		handler->fLooper->RemoveHandler(handler);
	handler->fLooper = this;
	auto& handlers = fLooperData->handlers;
	if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end())
		handlers.push_back(handler);
}

bool
BLooper::RemoveHandler(BHandler* handler)
{
	auto& handlers = fLooperData->handlers;
	const auto it = std::find(handlers.begin(), handlers.end(), handler);
	if (it == handlers.end())
		return false;
	handlers.erase(it);
	handler->fLooper = nullptr;
	return true;
}

bool
BLooper::IsRunning() const
{
	return fLooperData->running && !fLooperData->quitting;
}

bool
BLooper::IsQuitting() const
{
	return fLooperData->quitting;
}
