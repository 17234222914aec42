// Connections that have not finished their login: how many there are, and a
// grace time after which such a connection is cut off. A peer that connects
// and then says nothing, or trickles its login, must not hold a thread and a
// descriptor for ever; nor can one address fill the places of everyone:
// beyond the bounds the connection that has waited longest makes room.
#ifndef TAMSEL_SERVER_LOGIN_WATCH_H
#define TAMSEL_SERVER_LOGIN_WATCH_H

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

// What became of a connection that entered its login.
struct login_admission {
	uint64_t ticket = 0;
	// The peer of the connection cut off to make room; empty for none.
	std::string cut_peer;
	// Whether it was cut for the bound of its address (else the bound of
	// all).
	bool cut_for_address = false;
};

class TLoginWatch {
public:
	typedef std::chrono::steady_clock clock;

	// bound: connections in their login at once; perSource: of those, from
	// one source address.
	TLoginWatch(clock::duration grace, int32_t bound, int32_t perSource);
	~TLoginWatch();

	TLoginWatch(const TLoginWatch&) = delete;
	TLoginWatch& operator=(const TLoginWatch&) = delete;

	// Registers a connection from `source` (an address as a number; `peer`
	// tells it in the audit trail) that starts its login on `fd`. When a
	// bound is reached, the oldest connection in its login (of the same
	// source, for the source's bound, if it has waited a second at least) is
	// cut off first. While registered, the descriptor must stay open.
	login_admission Enter(int fd, uint32_t source, const std::string& peer);
	// The login of `ticket` is over, whatever its outcome.
	void Leave(uint64_t ticket);

	int32_t Pending();

private:
	struct entry {
		int fd;
		clock::time_point deadline;
		bool cut;
		uint32_t source;
		std::string peer;
	};

	void watch_loop();
	// Under fLock: the entry no longer counts against the bounds (it is
	// cut off, or leaves).
	void count_out(entry& waiting);
	// Under fLock: the oldest entry not cut yet, of `source` when `bySource`.
	entry* oldest(bool bySource, uint32_t source);
	// Cuts off what is due; gives the next deadline, or max() for none.
	clock::time_point cut_expired(clock::time_point now);

	const clock::duration fGrace;
	const int32_t fBound;
	const int32_t fPerSource;

	std::mutex fLock;
	std::condition_variable fChanged;
	std::map<uint64_t, entry> fEntries;  // tickets rise, and so do deadlines
	// Entries not cut, in all and by source.
	int32_t fLive = 0;
	std::unordered_map<uint32_t, int32_t> fLiveBySource;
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
