/*
 * Keeps a message's values in named, typed fields. The Add and Find methods go through add_value
 * and find_value, which look the field up by name and compare its type code with the one type_of
 * gives for the C++ type. The first value added creates the field and fixes its type. The lookup
 * runs through the fields in the order they were created. The constructors allocate fData and
 * copying duplicates its contents, so the methods use it without a null check.
 */
#include <Message.h>

#include "MessageData.h"

namespace {

// Only the specialisations below have a body, so adding or finding a type without one does not
// build. A new alternative of message_value needs its own here.
template <typename T>
constexpr type_code type_of();
template <>
constexpr type_code
type_of<std::string>()
{
	return B_STRING_TYPE;
}
template <>
constexpr type_code
type_of<int32>()
{
	return B_INT32_TYPE;
}
template <>
constexpr type_code
type_of<int64>()
{
	return B_INT64_TYPE;
}
template <>
constexpr type_code
type_of<bool>()
{
	return B_BOOL_TYPE;
}
template <>
constexpr type_code
type_of<float>()
{
	return B_FLOAT_TYPE;
}
template <>
constexpr type_code
type_of<BRect>()
{
	return B_RECT_TYPE;
}
template <>
constexpr type_code
type_of<rgb_color>()
{
	return B_RGB_COLOR_TYPE;
}
template <>
constexpr type_code
type_of<std::shared_ptr<const BMessage>>()
{
	return B_MESSAGE_TYPE;
}
template <>
constexpr type_code
type_of<const void*>()
{
	return B_POINTER_TYPE;
}

// Appends to the named field. Adding an int32 and then a float as "x" gives B_OK, then B_BAD_TYPE,
// and the int32 stays.
template <typename T>
status_t
add_value(BMessage::Data& data, const char* name, T value)
{
	if (name == nullptr)
		return B_BAD_VALUE;
	message_field* field = data.Find(name);
	if (field == nullptr) {
		data.fields.push_back(message_field{name, type_of<T>(), {}});
		// The pointer is taken after push_back, which may move the fields to new memory.
		field = &data.fields.back();
	} else if (field->type != type_of<T>()) {
		return B_BAD_TYPE;
	}
	field->values.emplace_back(std::move(value));
	return B_OK;
}

template <typename T>
status_t
find_value(const BMessage::Data& data, const char* name, int32 index,
	const T** out)
{
	if (name == nullptr)
		return B_BAD_VALUE;
	const message_field* field = data.Find(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	// add_value sets this code from the same T that it stores, so a match means that std::get
	// below finds the right alternative.
	if (field->type != type_of<T>())
		return B_BAD_TYPE;
	if (index < 0 || size_t(index) >= field->values.size())
		return B_BAD_INDEX;
	*out = &std::get<T>(field->values[index]);
	return B_OK;
}

// Leaves *out alone on failure, so a default that the caller put there survives a missing field.
template <typename T, typename Out>
status_t
copy_out(const BMessage::Data& data, const char* name, int32 index, Out* out)
{
	if (out == nullptr)
		return B_BAD_VALUE;
	const T* value;
	const status_t status = find_value<T>(data, name, index, &value);
	if (status == B_OK)
		*out = *value;
	return status;
}

}  // namespace

message_field*
BMessage::Data::Find(const char* name)
{
	for (message_field& field : fields) {
		if (field.name == name)
			return &field;
	}
	return nullptr;
}

const message_field*
BMessage::Data::Find(const char* name) const
{
	// Find changes nothing, so dropping const here only lets both versions share one loop.
	return const_cast<Data*>(this)->Find(name);
}

BMessage::BMessage()
	: what(0),
	  fData(new Data)
{
}

BMessage::BMessage(uint32 code)
	: what(code),
	  fData(new Data)
{
}

BMessage::BMessage(const BMessage& other)
	: what(other.what),
	  fData(new Data(*other.fData))
{
}

BMessage&
BMessage::operator=(const BMessage& other)
{
	if (this != &other) {
		what = other.what;
		*fData = *other.fData;
	}
	return *this;
}

// Defined here, where Data is complete, because unique_ptr cannot delete a type that the header
// only declares.
BMessage::~BMessage() = default;

status_t
BMessage::AddString(const char* name, const char* string)
{
	if (string == nullptr)
		return B_BAD_VALUE;
	return add_value(*fData, name, std::string(string));
}

status_t
BMessage::AddInt32(const char* name, int32 value)
{
	return add_value(*fData, name, value);
}
status_t
BMessage::AddInt64(const char* name, int64 value)
{
	return add_value(*fData, name, value);
}
status_t
BMessage::AddBool(const char* name, bool value)
{
	return add_value(*fData, name, value);
}
status_t
BMessage::AddFloat(const char* name, float value)
{
	return add_value(*fData, name, value);
}
status_t
BMessage::AddRect(const char* name, BRect rect)
{
	return add_value(*fData, name, rect);
}
status_t
BMessage::AddColor(const char* name, rgb_color color)
{
	return add_value(*fData, name, color);
}

// The field holds a copy, so later changes to the caller's message do not reach it.
status_t
BMessage::AddMessage(const char* name, const BMessage* message)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	return add_value(*fData, name,
		std::shared_ptr<const BMessage>(new BMessage(*message)));
}

// Stores the bare address: the message neither owns nor frees the object.
status_t
BMessage::AddPointer(const char* name, const void* pointer)
{
	return add_value(*fData, name, pointer);
}

status_t
BMessage::FindString(const char* name, const char** string) const
{
	return FindString(name, 0, string);
}

status_t
BMessage::FindString(const char* name, int32 index, const char** string) const
{
	if (string == nullptr)
		return B_BAD_VALUE;
	const std::string* value;
	const status_t status = find_value<std::string>(*fData, name, index,
		&value);
	if (status == B_OK)
		*string = value->c_str();
	return status;
}

status_t
BMessage::FindInt32(const char* name, int32* value) const
{
	return copy_out<int32>(*fData, name, 0, value);
}
status_t
BMessage::FindBool(const char* name, bool* value) const
{
	return copy_out<bool>(*fData, name, 0, value);
}
status_t
BMessage::FindFloat(const char* name, float* value) const
{
	return copy_out<float>(*fData, name, 0, value);
}
status_t
BMessage::FindRect(const char* name, BRect* rect) const
{
	return copy_out<BRect>(*fData, name, 0, rect);
}
status_t
BMessage::FindColor(const char* name, rgb_color* color) const
{
	return copy_out<rgb_color>(*fData, name, 0, color);
}

status_t
BMessage::FindMessage(const char* name, BMessage* message) const
{
	return FindMessage(name, 0, message);
}

status_t
BMessage::FindMessage(const char* name, int32 index, BMessage* message) const
{
	if (message == nullptr)
		return B_BAD_VALUE;
	const std::shared_ptr<const BMessage>* value;
	const status_t status = find_value(*fData, name, index, &value);
	if (status == B_OK)
		*message = **value;
	return status;
}

status_t
BMessage::FindPointer(const char* name, void** pointer) const
{
	return FindPointer(name, 0, pointer);
}

status_t
BMessage::FindPointer(const char* name, int32 index, void** pointer) const
{
	if (pointer == nullptr)
		return B_BAD_VALUE;
	const void* const* value;
	const status_t status = find_value<const void*>(*fData, name, index,
		&value);
	if (status == B_OK)
		*pointer = const_cast<void*>(*value);
	return status;
}

// Removes the field with all its values, after which the name may be added again with another
// type.
status_t
BMessage::RemoveName(const char* name)
{
	if (name == nullptr)
		return B_BAD_VALUE;
	for (auto it = fData->fields.begin(); it != fData->fields.end(); ++it) {
		if (it->name == name) {
			// erase makes the iterator invalid, so the loop must end here. add_value keeps one
			// field per name, so no second match is left behind.
			fData->fields.erase(it);
			return B_OK;
		}
	}
	return B_NAME_NOT_FOUND;
}

status_t
BMessage::Unflatten(const char* data, size_t size)
{
	// A null pointer is refused with the message unchanged, while text that cannot be read empties
	// it.
	if (data == nullptr)
		return B_BAD_VALUE;
	return unflatten_message_text(this, data, size);
}
