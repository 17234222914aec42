// Figures of a mount whose listings are fetched again: a small file read
// while a big folder is listed, first listings of many folders in turn, and
// a warm stat of a missing name. Prints "key value" lines.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

double
seconds_since(clock_type::time_point start)
{
	return std::chrono::duration<double>(clock_type::now() - start).count();
}

int
fail(const std::string& message)
{
	fprintf(stderr, "refresh_bench: %s\n", message.c_str());
	return 1;
}

// Reads every entry of a folder; false when it cannot be opened.
bool
list_folder(const std::string& path)
{
	DIR* const dir = opendir(path.c_str());
	if (dir == nullptr)
		return false;
	while (readdir(dir) != nullptr) {
	}
	closedir(dir);
	return true;
}

bool
read_whole(const std::string& path)
{
	const int fd = open(path.c_str(), O_RDONLY);
	if (fd < 0)
		return false;
	char buffer[65536];
	while (read(fd, buffer, sizeof(buffer)) > 0) {
	}
	close(fd);
	return true;
}

// COUNT folders of one file each: DIR/dN/f.
int
make_folders(const std::string& dir, long count)
{
	mkdir(dir.c_str(), 0755);
	for (long i = 0; i < count; i++) {
		const std::string folder = dir + "/d" + std::to_string(i);
		mkdir(folder.c_str(), 0755);
		const int fd = open((folder + "/f").c_str(), O_WRONLY | O_CREAT, 0644);
		if (fd < 0)
			return fail("cannot create files in " + dir);
		close(fd);
	}
	return 0;
}

// Lists the COUNT folders of DIR in turn; the mean time of a listing among
// the first and among the last BLOCK of them.
int
time_listings(const std::string& dir, long count, long block)
{
	double first = 0;
	double last = 0;
	for (long i = 0; i < count; i++) {
		const auto start = clock_type::now();
		if (!list_folder(dir + "/d" + std::to_string(i)))
			return fail("cannot list " + dir + "/d" + std::to_string(i));
		const double took = seconds_since(start);
		if (i < block)
			first += took;
		if (i >= count - block)
			last += took;
	}
	printf("listing.first_us %.1f\nlisting.last_us %.1f\nlisting.ratio %.2f\n",
		first / block * 1e6, last / block * 1e6, last / first);
	return 0;
}

// COUNT stats of a name that DIR does not hold, after a first one.
int
time_missing(const std::string& dir, long count)
{
	const std::string path = dir + "/.gitattributes";
	struct stat st;
	stat(path.c_str(), &st);
	const auto start = clock_type::now();
	for (long i = 0; i < count; i++)
		stat(path.c_str(), &st);
	printf("missing_stat_us %.2f\n", seconds_since(start) / count * 1e6);
	return 0;
}

// Reads FILE while another thread lists FOLDER for the first time.
int
time_read_during_listing(const std::string& folder, const std::string& file)
{
	double listing = 0;
	std::thread lister([&] {
		const auto start = clock_type::now();
		list_folder(folder);
		listing = seconds_since(start);
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	const auto start = clock_type::now();
	const bool read = read_whole(file);
	const double reading = seconds_since(start);
	lister.join();
	if (!read)
		return fail("cannot read " + file);
	printf("during.read_ms %.2f\nduring.listing_ms %.1f\n", reading * 1e3,
		listing * 1e3);
	return 0;
}

}  // namespace

int
main(int argc, char** argv)
{
	const std::string what = argc > 1 ? argv[1] : "";
	if (what == "folders" && argc == 4)
		return make_folders(argv[2], atol(argv[3]));
	if (what == "listings" && argc == 5 && atol(argv[4]) > 0
		&& atol(argv[3]) >= atol(argv[4]))
		return time_listings(argv[2], atol(argv[3]), atol(argv[4]));
	if (what == "missing" && argc == 4 && atol(argv[3]) > 0)
		return time_missing(argv[2], atol(argv[3]));
	if (what == "during" && argc == 4)
		return time_read_during_listing(argv[2], argv[3]);
	const bool help = what == "--help" || what == "-h";
	fprintf(help ? stdout : stderr,
		"Usage: refresh_bench folders DIR COUNT | listings DIR COUNT BLOCK |\n"
		"       missing DIR COUNT | during FOLDER FILE\n");
	return help ? 0 : 2;
}
