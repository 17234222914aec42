// TReplySender: writes a connection's reply frames on a thread of its own,
// so that the connection compresses the next piece of a file while the
// previous one is still being sent. Two send areas take turns; frames leave
// in the order they were handed over.
#ifndef TAMSEL_SERVER_REPLY_SENDER_H
#define TAMSEL_SERVER_REPLY_SENDER_H

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "SupportDefs.h"

class TReplySender {
public:
	typedef std::function<void(const uint8* frame, size_t length)> writer;

	// first: a send area of areaSize bytes that the caller keeps owning and
	// lends for the sender's life; the second area is made here. write puts
	// one whole frame on the wire (its result is not needed: a failed
	// connection is noticed by the next read).
	TReplySender(uint8* first, size_t areaSize, writer write);
	// Writes whatever was handed over, then ends the thread.
	~TReplySender();

	TReplySender(const TReplySender&) = delete;
	TReplySender& operator=(const TReplySender&) = delete;

	// B_OK once the thread runs; otherwise the sender must not be used.
	status_t InitCheck() const;

	// The area the next frame is built in; waits until it has been written.
	uint8* Area();
	// The frame of `length` bytes built in Area() is queued for writing.
	void Hand(size_t length);
	// Waits until every frame handed over is on the wire.
	void Drain();

private:
	// Set by the thread once it is done with the sender; outlives both.
	struct ended {
		std::mutex lock;
		std::condition_variable changed;
		bool done = false;
	};

	void write_loop();

	std::unique_ptr<uint8[]> fSecondArea;
	uint8* fAreas[2];
	size_t fLengths[2];
	const writer fWrite;

	std::mutex fLock;
	std::condition_variable fChanged;
	int fFill;  // the area the connection builds in next
	int fPending;  // frames handed over and not yet written
	bool fQuit;

	std::shared_ptr<ended> fEnded;
	status_t fInitStatus;
};

#endif
