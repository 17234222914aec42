// The server under load, over loopback only, bounded in clients and time:
//  - many legitimate clients logging in and reading files and listings,
//    beside a steady stream of wrong-password guesses;
//  - slow readers of a large file beside readers at full speed.
#include <arpa/inet.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "StoredPassword.h"
#include "bench_connection.h"
#include "bench_figures.h"
#include "server_harness.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int kFiles = 16;
constexpr int kFolderEntries = 200;
constexpr int kGuessThreads = 300;
// The guesses come from one address, as from one attacker; each client has
// an address of its own in 127.0.0.0/8, as on a network.
constexpr uint32_t kGuesser = 0x7fff0001;  // 127.255.0.1

uint32_t
client_address(int index)
{
	return htonl(0x7f000002u + static_cast<uint32_t>(index));
}

// A field of /proc/PID/status in its first number (KiB for the Vm fields).
long
status_number(int pid, const std::string& field)
{
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(status, line)) {
		// The field must start the line, and callers pass it with its colon. stol skips the blanks
		// before the number and stops at the unit after it.
		if (line.rfind(field, 0) == 0)
			return std::stol(line.substr(field.size()));
	}
	// Reached when the process is gone or lacks the field; being negative, it cannot raise a
	// sampled peak.
	return -1;
}

// Peak threads and resident memory of a process, sampled every 100 ms.
class TSampler {
public:
	explicit TSampler(int pid)
		: fThread([this, pid] {
			  while (!fQuit) {
				  // Only this thread writes the peaks, so a separate load and store lose no
				  // update; the atomics are for readers on other threads.
				  fThreads = std::max(fThreads.load(),
					  status_number(pid, "Threads:"));
				  fRss = std::max(fRss.load(), status_number(pid, "VmRSS:"));
				  std::this_thread::sleep_for(milliseconds(100));
			  }
		  })
	{
	}

	// The join can wait out one sleep of 100 ms, and it must end before the members the thread
	// uses are destroyed.
	~TSampler()
	{
		fQuit = true;
		fThread.join();
	}

	long PeakThreads() const { return fThreads; }
	long PeakRssKib() const { return fRss; }

private:
	std::atomic<bool> fQuit{false};
	std::atomic<long> fThreads{0};
	std::atomic<long> fRss{0};
	// Declared last because members are initialised in order of declaration: the thread starts at
	// once and needs the flag and the peaks to exist.
	std::thread fThread;
};

// The same seed gives the same text, so runs serve equal files. The longest word has 8 bytes, so
// the loop overshoots by at most 7, which the extra 16 reserved bytes take in before the text is
// cut to size.
std::string
text_like(size_t size, uint64_t seed)
{
	static const char* const kWords[] = {"share ", "folder ", "read ",
		"listing ", "server ", "client ", "frame ", "piece ", "node ",
		"login\n"};
	std::mt19937_64 random(seed);
	std::string text;
	text.reserve(size + 16);
	while (text.size() < size)
		text += kWords[random() % 10];
	text.resize(size);
	return text;
}

std::string
numbered(const char* prefix, unsigned number)
{
	char name[64];
	snprintf(name, sizeof(name), "%s%u", prefix, number);
	return name;
}

double
percentile(std::vector<float>* values, double fraction)
{
	if (values->empty())
		return 0;
	// For 5 values and a fraction of 0.5 the product 2.5 is cut to index 2, the middle one. The
	// minimum keeps a fraction of 1 on the last value.
	const size_t index = std::min(values->size() - 1,
		static_cast<size_t>(fraction * values->size()));
	// Puts just the wanted value in its sorted place, cheaper than a full sort. The others are
	// reordered but kept, so the same vector can be asked for another fraction.
	std::nth_element(values->begin(), values->begin() + index, values->end());
	return (*values)[index];
}

// One reply series to its end; false on a failure or a refusal.
bool
read_series(TBenchConnection* connection, size_t* bytes = nullptr)
{
	// The bound ends a series whose last reply never comes, so a caller cannot loop here for good.
	for (int i = 0; i < 100000; i++) {
		uint8_t status = 0;
		uint8_t more = 0;
		size_t length = 0;
		if (!connection->Read(&status, &more, &length) || status != 0)
			return false;
		// Adds to the caller's total instead of setting it, so one counter can run over many
		// series; replies before a failure stay counted.
		if (bytes != nullptr)
			*bytes += length;
		if (more == 0)
			return true;
	}
	return false;
}

// Each client thread fills one of its own, which is why no lock is needed; they are merged after
// the threads are joined.
struct client_figures {
	std::vector<float> requestMs;
	std::vector<float> loginMs;
	long errors = 0;
};

float
ms_since(steady_clock::time_point start)
{
	return static_cast<float>(1000 * seconds_since(start));
}

// A legitimate client: logs in, then lists the folder and reads 64 KiB of a
// file in turn until the deadline; after a failure it logs in anew.
void
legitimate_client(int port, int index, steady_clock::time_point deadline,
	client_figures* figures)
{
	std::mt19937 random(index);
	const std::string login = "alice@right@bench";
	while (steady_clock::now() < deadline) {
		TBenchConnection connection;
		auto start = steady_clock::now();
		if (!connection.Connect(htonl(INADDR_LOOPBACK), port,
				client_address(index))
			|| connection.Login(login) != 0) {
			figures->errors++;
			std::this_thread::sleep_for(milliseconds(10));
			continue;
		}
		figures->loginMs.push_back(ms_since(start));
		const std::string file = numbered("/f", random() % kFiles);
		start = steady_clock::now();
		uint8_t status = 0;
		uint8_t more = 0;
		size_t length = 0;
		if (!connection.Send(4, open_request(file))
			|| !connection.Read(&status, &more, &length) || status != 0) {
			figures->errors++;
			continue;
		}
		figures->requestMs.push_back(ms_since(start));
		for (int r = 0; steady_clock::now() < deadline; r++) {
			start = steady_clock::now();
			const bool sent = r % 2 == 0
				? connection.Send(3, "/folder")
				: connection.Send(5,
					read_request((random() % 15) * 65536, 65536));
			if (!sent || !read_series(&connection)) {
				figures->errors++;
				break;
			}
			figures->requestMs.push_back(ms_since(start));
		}
	}
}

// Wrong-password logins at `perSecond` until the deadline, each on its own
// connection; counts the attempts that got an answer.
void
guesses(int port, int perSecond, steady_clock::time_point start,
	steady_clock::time_point deadline, std::atomic<long>* made,
	std::atomic<long>* answered, std::atomic<long>* next)
{
	const auto spacing = std::chrono::microseconds(1000000 / perSecond);
	while (true) {
		const long ticket = (*next)++;
		const auto due = start + ticket * spacing;
		if (due >= deadline)
			return;
		std::this_thread::sleep_until(due);
		TBenchConnection connection;
		(*made)++;
		if (connection.Connect(htonl(INADDR_LOOPBACK), port, htonl(kGuesser))
			&& connection.Login("alice@wrong-guess@bench") == 13) {
			(*answered)++;
		}
	}
}

std::string
load_settings(const std::string& folder)
{
	return "password {\n alice \"" + make_stored_password("right")
		+ "\"\n}\nbench {\n path " + folder + "\n user alice\n}\n";
}

}  // namespace

int
bench_load(int clients, int seconds, int guessesPerSecond)
{
	TTempDir dir;
	for (int i = 0; i < kFiles; i++)
		write_file(dir / numbered("f", i), text_like(1 << 20, i));
	make_dir(dir / "folder");
	for (int i = 0; i < kFolderEntries; i++)
		write_file(dir / numbered("folder/entry-", i), "x");

	TServer server;
	if (!server.Start(load_settings(dir.Path()))) {
		fprintf(stderr, "server_bench: tamseld did not start\n");
		return 1;
	}
	const int port = server.Port();
	{
		// The one check of the right password; later logins are cached.
		TBenchConnection first;
		if (!first.Connect(port) || first.Login("alice@right@bench") != 0) {
			fprintf(stderr, "server_bench: login refused\n");
			return 1;
		}
	}

	const TSampler sampler(server.Pid());
	const auto start = steady_clock::now();
	const auto deadline = start + std::chrono::seconds(seconds);
	std::vector<client_figures> figures(clients);
	std::vector<std::thread> threads;
	// Clients arrive over the first second.
	for (int i = 0; i < clients; i++) {
		std::this_thread::sleep_until(start + milliseconds(1000 * i / clients));
		threads.emplace_back(legitimate_client, port, i, deadline, &figures[i]);
	}
	std::atomic<long> made{0};
	std::atomic<long> answered{0};
	std::atomic<long> next{0};
	for (int i = 0; i < kGuessThreads && guessesPerSecond > 0; i++) {
		threads.emplace_back(guesses, port, guessesPerSecond, start, deadline,
			&made, &answered, &next);
	}
	for (int i = 0; i < clients; i++)
		threads[i].join();
	const double legitimate = seconds_since(start);
	for (size_t i = clients; i < threads.size(); i++)
		threads[i].join();
	const double drained = seconds_since(start);

	client_figures all;
	for (client_figures& one : figures) {
		all.requestMs.insert(all.requestMs.end(), one.requestMs.begin(),
			one.requestMs.end());
		all.loginMs.insert(all.loginMs.end(), one.loginMs.begin(),
			one.loginMs.end());
		all.errors += one.errors;
	}
	printf("load: %d legitimate clients for %d s (logins of a user whose"
		   " password was checked once, then listings of %d entries and reads"
		   " of 64 KiB in turn), %d wrong-password logins a second beside them"
		   " (each on a connection of its own, all from one address)\n",
		clients, seconds, kFolderEntries, guessesPerSecond);
	printf("  requests                           %8zu (%.0f /s)\n",
		all.requestMs.size(), all.requestMs.size() / legitimate);
	printf("  request latency p50 / p99          %8.2f / %.2f ms\n",
		percentile(&all.requestMs, 0.5), percentile(&all.requestMs, 0.99));
	printf("  logins                             %8zu\n", all.loginMs.size());
	printf("  login latency p50 / p99            %8.2f / %.2f ms\n",
		percentile(&all.loginMs, 0.5), percentile(&all.loginMs, 0.99));
	printf("  errors                             %8ld (target 0)\n",
		all.errors);
	printf("  wrong-password logins made         %8ld, answered (13) %ld, the"
		   " last after %.0f s\n",
		made.load(), answered.load(), drained);
	printf(
		"  server peak resident memory        %8ld MiB (target below 1024)\n",
		std::max(sampler.PeakRssKib(), status_number(server.Pid(), "VmHWM:"))
			/ 1024);
	printf("  server peak threads                %8ld\n",
		sampler.PeakThreads());
	server.Stop();
	return 0;
}

namespace {

// A guest connection with /big as its open file.
bool
open_big_file(TBenchConnection* connection, int port)
{
	uint8_t status = 0;
	uint8_t more = 0;
	size_t length = 0;
	return connection->Connect(port) && connection->Login("@@bench") == 0
		&& connection->Send(4, open_request("/big"))
		&& connection->Read(&status, &more, &length) && status == 0;
}

// Reads the file with 64 MiB requests from random places until the
// deadline; bytes read.
size_t
fast_reader(int port, size_t fileSize, steady_clock::time_point deadline,
	std::atomic<bool>* failed)
{
	TBenchConnection connection;
	if (!open_big_file(&connection, port)) {
		*failed = true;
		return 0;
	}
	std::mt19937_64 random(port);
	constexpr uint32_t kChunk = 64 << 20;
	size_t bytes = 0;
	while (steady_clock::now() < deadline) {
		// The file must be larger than a chunk, or the modulus is zero or wraps. With 1 GiB and 64
		// MiB the start lies below 960 MiB, so a full chunk follows it.
		const int64_t position = random() % (fileSize - kChunk);
		if (!connection.Send(5, read_request(position, kChunk))
			|| !read_series(&connection, &bytes)) {
			*failed = true;
			break;
		}
	}
	return bytes;
}

// Megabytes a second of `readers` fast readers together, for `seconds`.
double
fast_rate(int port, size_t fileSize, int readers, int seconds,
	std::atomic<bool>* failed)
{
	std::vector<std::thread> threads;
	std::atomic<size_t> bytes{0};
	const auto start = steady_clock::now();
	const auto deadline = start + std::chrono::seconds(seconds);
	for (int i = 0; i < readers; i++) {
		// The threads refer to locals of this function, which the joins below keep alive. Each
		// adds its bytes once, at its end.
		threads.emplace_back(
			[&] { bytes += fast_reader(port, fileSize, deadline, failed); });
	}
	for (std::thread& thread : threads)
		thread.join();
	// A request begun before the deadline is finished after it and its bytes count, so the
	// division uses the measured time and not the planned seconds.
	return bytes / 1e6 / seconds_since(start);
}

// Asks for the whole file and takes it in at about 1 MB/s until told to
// stop.
void
slow_reader(int port, size_t fileSize, const std::atomic<bool>* stop,
	std::atomic<bool>* failed)
{
	TBenchConnection connection;
	// One request asks for the whole file, so its size must fit the 32-bit length; 1 GiB does.
	if (!open_big_file(&connection, port)
		|| !connection.Send(5,
			read_request(0, static_cast<uint32_t>(fileSize)))) {
		*failed = true;
		return;
	}
	uint8_t status = 0;
	uint8_t more = 0;
	size_t length = 0;
	// One 64 KiB reply every 65 ms is a megabyte a second.
	auto due = steady_clock::now();
	while (!*stop) {
		// The end of the file is a failure too, since a slow reader must stay busy for the whole
		// run. At this pace 1 GiB lasts about 1070 s, which bounds the length of a run.
		if (!connection.Read(&status, &more, &length) || more == 0) {
			*failed = true;
			return;
		}
		// The due time moves by a fixed step and not from the present moment, so a late reply is
		// followed by shorter sleeps and the average rate holds.
		due += std::chrono::microseconds(65536);
		std::this_thread::sleep_until(due);
	}
}

}  // namespace

int
bench_slow_readers(int slowReaders, int seconds)
{
	constexpr size_t kMebibytes = 1024;
	constexpr int kFastReaders = 4;
	TTempDir dir;
	if (!write_incompressible_file(dir / "big", kMebibytes)) {
		fprintf(stderr, "server_bench: cannot write the file\n");
		return 1;
	}
	const size_t fileSize = kMebibytes << 20;
	TServer server;
	if (!server.Start("global {\n guest_ok yes\n}\nbench {\n path " + dir.Path()
			+ "\n guest_ok yes\n}\n")) {
		fprintf(stderr, "server_bench: tamseld did not start\n");
		return 1;
	}
	const int port = server.Port();
	std::atomic<bool> failed{false};
	// Once through the file, so that it is in the page cache for both runs.
	fast_rate(port, fileSize, kFastReaders, 2, &failed);
	const double solo = fast_rate(port, fileSize, kFastReaders, seconds,
		&failed);
	// The baseline, taken after the fast readers have finished and before a slow one connects.
	const long rssSolo = status_number(server.Pid(), "VmRSS:");

	std::atomic<bool> stop{false};
	std::vector<std::thread> slow;
	for (int i = 0; i < slowReaders; i++)
		slow.emplace_back(slow_reader, port, fileSize, &stop, &failed);
	// Gives the server time to fill what it holds for the slow readers. The later figure, set
	// against this one, shows whether memory keeps growing while they lag.
	std::this_thread::sleep_for(std::chrono::seconds(2));
	const long rssEarly = status_number(server.Pid(), "VmRSS:");
	const double contested = fast_rate(port, fileSize, kFastReaders, seconds,
		&failed);
	const long rssLate = status_number(server.Pid(), "VmRSS:");
	// Read before the slow readers are told to stop, so their connections are still part of the
	// count.
	const long threads = status_number(server.Pid(), "Threads:");
	// A slow reader looks at the flag once for each reply, so the joins wait for a read and a
	// sleep under way.
	stop = true;
	for (std::thread& thread : slow)
		thread.join();

	printf("slow readers: %d clients reading a 1 GiB file at 1 MB/s each,"
		   " %d readers at full speed beside them (%d s each run)\n",
		slowReaders, kFastReaders, seconds);
	printf("  fast readers alone                 %8.0f MB/s\n", solo);
	printf("  fast readers beside the slow ones  %8.0f MB/s = %.0f%% (target"
		   " 80%%)\n",
		contested, 100 * contested / solo);
	printf("  server memory, fast readers alone  %8ld MiB\n", rssSolo / 1024);
	printf("  server memory, slow ones 2 s in    %8ld MiB\n", rssEarly / 1024);
	printf("  server memory, slow ones %2d s in   %8ld MiB\n", seconds + 2,
		rssLate / 1024);
	printf("  server threads                     %8ld\n", threads);
	printf("  failures                           %8s\n",
		failed ? "some" : "none");
	server.Stop();
	return failed ? 1 : 0;
}
