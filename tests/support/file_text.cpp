/*
 * Reads and writes whole files in binary mode for tests, and makes random content that a seed
 * repeats exactly.
 */
#include "file_text.h"

#include <fstream>
#include <random>
#include <sstream>

void
write_file(const std::string& path, const std::string& content)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << content;
}

std::string
read_file(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

std::string
random_bytes(size_t size, unsigned seed)
{
	std::mt19937 generator(seed);
	std::string out(size, '\0');
	for (char& c : out)
		c = static_cast<char>(generator());
	return out;
}

bool
write_incompressible_file(const std::string& path, size_t mebibytes)
{
	const std::string block = random_bytes(1 << 20, 14);
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	for (size_t i = 0; i < mebibytes && out; i++)
		out.write(block.data(), static_cast<std::streamsize>(block.size()));
	// Closing flushes the last bytes, so a full disk still shows in the state returned below.
	out.close();
	return static_cast<bool>(out);
}
