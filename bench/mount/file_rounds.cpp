// Where the time of many small files goes, measured with a bare client of
// the protocol (no FUSE, no add-on): every step of reading one file is timed
// on its own, in three ways of using connections.
//   fresh     a new connection per file: connect, greeting, login, fopen,
//             fread, close (what the add-on does for every open file)
//   pooled    one logged-in connection for all files: fopen, then fread
//   onewrite  one logged-in connection, fopen and fread sent in one write
// The paths (inside the share) come one per line on standard input.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bench_connection.h"
#include "test_client.h"

namespace {

using TClock = std::chrono::steady_clock;

struct round_options {
	std::string mode = "all";
	uint32_t count = 128 * 1024;  // what the kernel asks for at a first read
	uint32_t address = 0;
	int port = 0;
	std::string login;
	std::vector<std::string> paths;
};

// Microseconds of each step, in the order the steps were first seen.
class TStepTimes {
public:
	void Add(const std::string& step, double seconds)
	{
		if (fTimes.find(step) == fTimes.end())
			fOrder.push_back(step);
		fTimes[step].push_back(seconds * 1e6);
	}

	void Print(const std::string& mode) const
	{
		for (const std::string& step : fOrder) {
			std::vector<double> values = fTimes.at(step);
			std::sort(values.begin(), values.end());
			double sum = 0;
			for (double v : values)
				sum += v;
			printf("%s %s p50 %.0f p90 %.0f mean %.0f us\n", mode.c_str(),
				step.c_str(), at(values, 0.5), at(values, 0.9),
				sum / static_cast<double>(values.size()));
		}
	}

private:
	static double at(const std::vector<double>& sorted, double fraction)
	{
		return sorted[static_cast<size_t>(
			fraction * static_cast<double>(sorted.size() - 1))];
	}

	std::vector<std::string> fOrder;
	std::map<std::string, std::vector<double>> fTimes;
};

// Times one step; false when it failed.
template <typename Step>
bool
timed(TStepTimes* times, const char* name, Step step)
{
	const auto start = TClock::now();
	const bool ok = step();
	times->Add(name, seconds_since(start));
	return ok;
}

bool
read_status(TBenchConnection* connection, uint8_t* status)
{
	uint8_t more = 0;
	size_t length = 0;
	return connection->Read(status, &more, &length);
}

// Reads an fread's reply series to its end; the payload bytes in *bytes.
bool
read_series(TBenchConnection* connection, long long* bytes)
{
	for (int replies = 0; replies < 1 << 20; replies++) {
		uint8_t status = 0;
		uint8_t more = 0;
		size_t length = 0;
		if (!connection->Read(&status, &more, &length) || status != 0)
			return false;
		*bytes += static_cast<long long>(length);
		if (more == 0)
			return true;
	}
	return false;
}

bool
open_and_read(TBenchConnection* connection, const round_options& options,
	const std::string& path, TStepTimes* times, long long* bytes)
{
	uint8_t status = 1;
	return timed(times, "fopen", [&] {
		return connection->Send(4, open_request(path))
			&& read_status(connection, &status) && status == 0;
	}) && timed(times, "fread", [&] {
		return connection->Send(5, read_request(0, options.count))
			&& read_series(connection, bytes);
	});
}

bool
login(TBenchConnection* connection, const round_options& options,
	TStepTimes* times)
{
	uint8_t status = 1;
	return timed(times, "connect", [&] {
		return connection->Connect(options.address, options.port);
	}) && timed(times, "greeting", [&] {
		return read_status(connection, &status) && status == 0;
	}) && timed(times, "login", [&] {
		return connection->Send(0, options.login)
			&& read_status(connection, &status) && status == 0;
	});
}

// The smoothed round-trip time the kernel measured on a connection after
// its work; its retransmissions are counted in *retransmits.
void
note_tcp(const TBenchConnection& connection, TStepTimes* times,
	long long* retransmits)
{
	tcp_info info{};
	socklen_t length = sizeof(info);
	if (getsockopt(connection.Fd(), IPPROTO_TCP, TCP_INFO, &info, &length)
		== 0) {
		times->Add("tcp-srtt", info.tcpi_rtt / 1e6);
		*retransmits += info.tcpi_total_retrans;
	}
}

struct round_figures {
	TStepTimes times;
	long long bytes = 0;
	long long retransmits = 0;
};

// Reads every file with readFile(path), timing each; false at the first
// failure.
template <typename ReadFile>
bool
each_file(const round_options& options, const char* mode,
	round_figures* figures, ReadFile readFile)
{
	for (const std::string& path : options.paths) {
		const auto start = TClock::now();
		if (!readFile(path)) {
			fprintf(stderr, "file_rounds: %s: %s failed\n", mode, path.c_str());
			return false;
		}
		figures->times.Add("per-file", seconds_since(start));
	}
	return true;
}

bool
run_fresh(const round_options& options, round_figures* figures)
{
	TStepTimes* times = &figures->times;
	return each_file(options, "fresh", figures, [&](const std::string& path) {
		TBenchConnection connection;
		if (!login(&connection, options, times)
			|| !open_and_read(&connection, options, path, times,
				&figures->bytes)) {
			return false;
		}
		note_tcp(connection, times, &figures->retransmits);
		return timed(times, "close", [&] {
			connection.Close();
			return true;
		});
	});
}

bool
run_pooled(const round_options& options, round_figures* figures)
{
	TStepTimes* times = &figures->times;
	TStepTimes setup;
	TBenchConnection connection;
	if (!login(&connection, options, &setup))
		return false;
	// The protocol's bare round trip: an fread with no open file is
	// answered at once with one empty reply.
	for (int i = 0; i < 1000; i++) {
		uint8_t status = 0;
		timed(times, "round-trip", [&] {
			return connection.Send(5, read_request(0, 0))
				&& read_status(&connection, &status);
		});
	}
	const bool ok = each_file(options, "pooled", figures,
		[&](const std::string& path) {
			return open_and_read(&connection, options, path, times,
				&figures->bytes);
		});
	note_tcp(connection, times, &figures->retransmits);
	return ok;
}

bool
run_onewrite(const round_options& options, round_figures* figures)
{
	TStepTimes* times = &figures->times;
	TStepTimes setup;
	TBenchConnection connection;
	if (!login(&connection, options, &setup))
		return false;
	const std::string readFrame = frame_bytes(0xBE, 5,
		read_request(0, options.count));
	const bool ok = each_file(options, "onewrite", figures,
		[&](const std::string& path) {
			uint8_t status = 1;
			return connection.SendBytes(
					   frame_bytes(0xBE, 4, open_request(path)) + readFrame)
				&& timed(times, "fopen-reply",
					[&] {
						return read_status(&connection, &status) && status == 0;
					})
				&& timed(times, "fread-series",
					[&] { return read_series(&connection, &figures->bytes); });
		});
	note_tcp(connection, times, &figures->retransmits);
	return ok;
}

int
usage(bool asked)
{
	fprintf(asked ? stdout : stderr,
		"Usage: file_rounds [--mode fresh|pooled|onewrite|all] [--count BYTES]\n"
		"                   ADDRESS PORT LOGIN < PATHS\n"
		"Reads every file named on standard input (paths inside the share) from\n"
		"the server at ADDRESS:PORT, logging in with LOGIN (user@password@share),\n"
		"and prints the time of each step: \"MODE STEP p50 P p90 P mean M us\",\n"
		"then \"MODE total SECONDS s FILES files BYTES bytes N retransmits\".\n");
	return asked ? 0 : 2;
}

bool
parse(int argc, char** argv, round_options* options)
{
	std::vector<std::string> plain;
	for (int i = 1; i < argc; i++) {
		const std::string word = argv[i];
		if (word == "--mode" && i + 1 < argc)
			options->mode = argv[++i];
		else if (word == "--count" && i + 1 < argc)
			options->count = static_cast<uint32_t>(
				strtoul(argv[++i], nullptr, 10));
		else
			plain.push_back(word);
	}
	in_addr parsed{};
	if (plain.size() != 3 || inet_pton(AF_INET, plain[0].c_str(), &parsed) != 1)
		return false;
	options->address = parsed.s_addr;
	options->port = atoi(plain[1].c_str());
	options->login = plain[2];
	std::string line;
	while (std::getline(std::cin, line)) {
		if (!line.empty())
			options->paths.push_back(line);
	}
	return options->port > 0 && !options->paths.empty();
}

}  // namespace

int
main(int argc, char** argv)
{
	if (argc == 2
		&& (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
		return usage(true);
	}
	round_options options;
	if (!parse(argc, argv, &options))
		return usage(false);
	const std::pair<const char*, bool (*)(const round_options&, round_figures*)>
		modes[] = {
			{"fresh", run_fresh},
			{"pooled", run_pooled},
			{"onewrite", run_onewrite},
		};
	bool known = false;
	for (const auto& [name, run] : modes) {
		if (options.mode != "all" && options.mode != name)
			continue;
		known = true;
		round_figures figures;
		const auto start = TClock::now();
		if (!run(options, &figures))
			return 1;
		const double seconds = seconds_since(start);
		figures.times.Print(name);
		printf("%s total %.3f s %zu files %lld bytes %lld retransmits\n", name,
			seconds, options.paths.size(), figures.bytes, figures.retransmits);
		fflush(stdout);
	}
	return known ? 0 : usage(false);
}
