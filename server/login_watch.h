// Connections that have not finished their login: how many there are, and a
// grace time after which such a connection is cut off. A peer that connects
// and then says nothing, or trickles its login, must not hold a thread and a
// descriptor for ever.
#ifndef TAMSEL_SERVER_LOGIN_WATCH_H
#define TAMSEL_SERVER_LOGIN_WATCH_H

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

class TLoginWatch {
public:
	typedef std::chrono::steady_clock clock;

	TLoginWatch(clock::duration grace, int32_t bound);
	~TLoginWatch();

	TLoginWatch(const TLoginWatch&) = delete;
	TLoginWatch& operator=(const TLoginWatch&) = delete;

	// Registers a connection that starts its login on `fd`. 0 when `bound`
	// connections are in their login already; nothing is registered then.
	// While registered, the descriptor must stay open.
	uint64_t Enter(int fd);
	// The login of `ticket` is over, whatever its outcome.
	void Leave(uint64_t ticket);

	int32_t Pending();

private:
	struct entry {
		int fd;
		clock::time_point deadline;
		bool cut;
	};

	void watch_loop();
	// Cuts off what is due; gives the next deadline, or max() for none.
	clock::time_point cut_expired(clock::time_point now);

	const clock::duration fGrace;
	const int32_t fBound;

	std::mutex fLock;
	std::condition_variable fChanged;
	std::map<uint64_t, entry> fEntries;  // tickets rise, and so do deadlines
	uint64_t fNextTicket = 1;
	bool fQuit = false;
	std::thread fThread;
};

// The process's watch, made by the listener (or inetd mode) before the first
// connection; null until then.
extern TLoginWatch* gLoginWatch;

// Holds one connection's registration and ends it at the latest when it goes.
class TLoginTicket {
public:
	TLoginTicket() = default;
	explicit TLoginTicket(uint64_t ticket)
		: fTicket(ticket)
	{
	}
	~TLoginTicket() { Release(); }

	TLoginTicket(const TLoginTicket&) = delete;
	TLoginTicket& operator=(const TLoginTicket&) = delete;
	TLoginTicket& operator=(TLoginTicket&& other) noexcept
	{
		Release();
		fTicket = other.fTicket;
		other.fTicket = 0;
		return *this;
	}

	void Release();

private:
	uint64_t fTicket = 0;
};

#endif
