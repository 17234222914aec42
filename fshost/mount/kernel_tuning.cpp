#include "kernel_tuning.h"

#include <fstream>
#include <sstream>


namespace fshost {

namespace {

// The mount table escapes blanks and a few other bytes as octal.
std::string
unescape_mount_field(const std::string& field)
{
	std::string plain;
	for (size_t i = 0; i < field.size(); i++) {
		// In "a\040b" the backslash is at 1 and the first non-octal character at 5, so the three
		// digits become one space.
		const bool octal = field[i] == '\\' && i + 3 < field.size()
			&& field.find_first_not_of("01234567", i + 1) >= i + 4;
		if (octal) {
			plain.push_back(static_cast<char>(
				std::stoi(field.substr(i + 1, 3), nullptr, 8)));
			i += 3;
		} else
			plain.push_back(field[i]);
	}
	return plain;
}

}  // namespace

std::string
mount_device(const std::string& mountPoint, const std::string& mountTable)
{
	std::ifstream table(mountTable);
	std::string line;
	std::string device;
	while (std::getline(table, line)) {
		std::istringstream fields(line);
		std::string id, parent, numbers, root, point;
		fields >> id >> parent >> numbers >> root >> point;
		// The last mount on a point is the one in effect.
		if (unescape_mount_field(point) == mountPoint)
			device = numbers;
	}
	return device;
}

bool
set_read_ahead(const std::string& mountPoint, unsigned kilobytes)
{
	const std::string device = mount_device(mountPoint);
	if (device.empty())
		return false;
	std::ofstream setting("/sys/class/bdi/" + device + "/read_ahead_kb");
	if (!setting)
		return false;
	setting << kilobytes << '\n';
	// The number waits in the stream's buffer until this flush, so a refusal by the kernel shows
	// in the stream's state only afterwards.
	setting.flush();
	return static_cast<bool>(setting);
}

}  // namespace fshost
