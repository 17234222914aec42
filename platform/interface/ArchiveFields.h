// Reading archive fields with defaults.
#ifndef TAMSEL_INTERFACE_ARCHIVEFIELDS_H
#define TAMSEL_INTERFACE_ARCHIVEFIELDS_H

#include <string>

#include <Message.h>

// A number stored as a float or an int32.
inline float
archived_number(const BMessage* archive, const char* name, float fallback)
{
	float number;
	if (archive->FindFloat(name, &number) == B_OK)
		return number;
	int32 integer;
	if (archive->FindInt32(name, &integer) == B_OK)
		return float(integer);
	return fallback;
}

inline int32
archived_int32(const BMessage* archive, const char* name, int32 fallback)
{
	int32 value;
	return archive->FindInt32(name, &value) == B_OK ? value : fallback;
}

// One of the values 0 to last of an enumeration; a damaged archive may hold
// any number, and one outside that range counts as absent.
template <typename E>
E
archived_enum(const BMessage* archive, const char* name, E fallback, E last)
{
	const int32 value = archived_int32(archive, name, int32(fallback));
	return value >= 0 && value <= int32(last) ? E(value) : fallback;
}

inline bool
archived_bool(const BMessage* archive, const char* name, bool fallback)
{
	bool value;
	return archive->FindBool(name, &value) == B_OK ? value : fallback;
}

inline std::string
archived_string(const BMessage* archive, const char* name,
	const char* fallback = "")
{
	const char* value;
	return archive->FindString(name, &value) == B_OK ? value : fallback;
}

#endif
