#include "file_text.h"

#include <fstream>
#include <random>
#include <sstream>

void write_file(const std::string& path, const std::string& content)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << content;
}

std::string read_file(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

std::string random_bytes(size_t size, unsigned seed)
{
	std::mt19937 generator(seed);
	std::string out(size, '\0');
	for (char& c : out)
		c = static_cast<char>(generator());
	return out;
}
