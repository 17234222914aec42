// BMessage: a 32-bit code and named, typed fields.
//
// A message is unflattened from a small text form, which is the form of
// archived view trees; ARCHIVE-FORMAT.md describes it. Pointer fields live
// only in memory.
#ifndef TAMSEL_INTERFACE_MESSAGE_H
#define TAMSEL_INTERFACE_MESSAGE_H

#include <memory>
#include <string>

#include <SupportDefs.h>
#include <GraphicsDefs.h>
#include <KitErrors.h>
#include <Rect.h>
#include <TypeConstants.h>

class BMessage {
public:
	uint32 what;

	BMessage();
	explicit BMessage(uint32 what);
	BMessage(const BMessage& other);
	BMessage& operator=(const BMessage& other);
	~BMessage();

	// Adding appends one value to the field of that name, creating the field.
	// Adding a value of another type to an existing field fails (B_BAD_TYPE).
	status_t AddString(const char* name, const char* string);
	status_t AddInt32(const char* name, int32 value);
	status_t AddInt64(const char* name, int64 value);
	status_t AddBool(const char* name, bool value);
	status_t AddFloat(const char* name, float value);
	status_t AddRect(const char* name, BRect rect);
	status_t AddColor(const char* name, rgb_color color);
	status_t AddMessage(const char* name, const BMessage* message);
	status_t AddPointer(const char* name, const void* pointer);

	// Finding fails with B_NAME_NOT_FOUND, B_BAD_TYPE or B_BAD_INDEX.
	// A found string stays valid while the message and the field are unchanged.
	status_t FindString(const char* name, const char** string) const;
	status_t FindString(const char* name, int32 index,
		const char** string) const;
	status_t FindInt32(const char* name, int32* value) const;
	status_t FindBool(const char* name, bool* value) const;
	status_t FindFloat(const char* name, float* value) const;
	status_t FindRect(const char* name, BRect* rect) const;
	status_t FindColor(const char* name, rgb_color* color) const;
	status_t FindMessage(const char* name, BMessage* message) const;
	status_t FindMessage(const char* name, int32 index,
		BMessage* message) const;
	status_t FindPointer(const char* name, void** pointer) const;
	status_t FindPointer(const char* name, int32 index, void** pointer) const;

	status_t RemoveName(const char* name);

	// Reads the text form (see ARCHIVE-FORMAT.md). Unflatten replaces the
	// whole message; on failure it leaves the message empty and returns
	// B_BAD_DATA.
	status_t Unflatten(const char* data, size_t size);

	struct Data;

private:
	std::unique_ptr<Data> fData;
};

// The four-character constant of a text such as "auth" (0x61757468).
constexpr uint32
four_char_code(const char (&code)[5])
{
	return (uint32(uint8(code[0])) << 24) | (uint32(uint8(code[1])) << 16)
		| (uint32(uint8(code[2])) << 8) | uint32(uint8(code[3]));
}

#endif
