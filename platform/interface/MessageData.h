// The fields of a BMessage, shared by the message and its text form.
#ifndef TAMSEL_INTERFACE_MESSAGEDATA_H
#define TAMSEL_INTERFACE_MESSAGEDATA_H

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <Message.h>

// Nested messages are immutable once added, so copies may share them.
typedef std::variant<std::string, int32, int64, bool, float, BRect, rgb_color,
	std::shared_ptr<const BMessage>, const void*>
	message_value;

struct message_field {
	std::string name;
	type_code type;
	std::vector<message_value> values;
};

struct BMessage::Data {
	std::vector<message_field> fields;

	message_field* Find(const char* name);
	const message_field* Find(const char* name) const;
};

// The text form (MessageText.cpp).
status_t unflatten_message_text(BMessage* message, const char* data,
	size_t size);

#endif
