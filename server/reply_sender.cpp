/*
 * Passes frames from the connection to a writing thread through two areas used in turn. The
 * connection calls Area, builds a frame and calls Hand; both sides start at area 0 and flip after
 * each frame, so they stay in step without passing an index. fLock guards the shared state, and
 * every wait on it uses fChanged.
 */
#include "reply_sender.h"

#include <new>

#include "thread_reuse.h"

TReplySender::TReplySender(uint8* first, size_t areaSize, writer write)
	: fSecondArea(new (std::nothrow) uint8[areaSize]),
	  fAreas{first, fSecondArea.get()},
	  fLengths{0, 0},
	  fWrite(std::move(write)),
	  fFill(0),
	  fPending(0),
	  fQuit(false),
	  fEnded(std::make_shared<ended>()),
	  fInitStatus(B_NO_MEMORY)
{
	if (fSecondArea == nullptr || first == nullptr)
		return;
	// A new thread inherits the caller's signal mask (SIGINT blocked), and
	// so do the waiting ones, which connection threads started.
	const std::shared_ptr<ended> end = fEnded;
	// The task holds its own reference to the end state, because the destructor may return and
	// free the sender as soon as done is set.
	const thread_start started = TThreadReuse::Shared().Run("reply sender",
		[this, end] {
			write_loop();
			const std::lock_guard<std::mutex> hold(end->lock);
			end->done = true;
			end->changed.notify_all();
		});
	if (started == thread_start::started)
		fInitStatus = B_OK;
}

TReplySender::~TReplySender()
{
	if (fInitStatus != B_OK)
		return;
	{
		const std::lock_guard<std::mutex> hold(fLock);
		fQuit = true;
	}
	fChanged.notify_all();
	std::unique_lock<std::mutex> hold(fEnded->lock);
	fEnded->changed.wait(hold, [this] { return fEnded->done; });
}

status_t
TReplySender::InitCheck() const
{
	return fInitStatus;
}

uint8*
TReplySender::Area()
{
	std::unique_lock<std::mutex> hold(fLock);
	// With fewer than two frames pending, the fill area is not the one
	// being written.
	fChanged.wait(hold, [this] { return fPending < 2; });
	return fAreas[fFill];
}

void
TReplySender::Hand(size_t length)
{
	{
		const std::lock_guard<std::mutex> hold(fLock);
		fLengths[fFill] = length;
		fFill ^= 1;
		fPending++;
	}
	fChanged.notify_all();
}

void
TReplySender::Drain()
{
	std::unique_lock<std::mutex> hold(fLock);
	fChanged.wait(hold, [this] { return fPending == 0; });
}

void
TReplySender::write_loop()
{
	int next = 0;
	std::unique_lock<std::mutex> hold(fLock);
	while (true) {
		fChanged.wait(hold, [this] { return fPending > 0 || fQuit; });
		// Quitting counts only once nothing is pending, so frames already handed over are still
		// written.
		if (fPending == 0)
			return;
		const uint8* const frame = fAreas[next];
		const size_t length = fLengths[next];
		// Writing without the lock lets the connection build the next frame meanwhile. This frame
		// stays counted in fPending until it is written, which keeps Area from giving its bytes
		// out again.
		hold.unlock();
		fWrite(frame, length);
		hold.lock();
		next ^= 1;
		fPending--;
		fChanged.notify_all();
	}
}
