// Type codes of message fields and resources.
#ifndef TAMSEL_INTERFACE_TYPECONSTANTS_H
#define TAMSEL_INTERFACE_TYPECONSTANTS_H

#include <SupportDefs.h>

typedef uint32 type_code;

enum {
	B_ANY_TYPE = 0x414e5954,  // 'ANYT'
	B_BOOL_TYPE = 0x424f4f4c,  // 'BOOL'
	B_FLOAT_TYPE = 0x464c4f54,  // 'FLOT'
	B_INT32_TYPE = 0x4c4f4e47,  // 'LONG'
	B_INT64_TYPE = 0x4c4c4e47,  // 'LLNG'
	B_MESSAGE_TYPE = 0x4d534747,  // 'MSGG'
	B_POINTER_TYPE = 0x504e5452,  // 'PNTR'
	B_RECT_TYPE = 0x52454354,  // 'RECT'
	B_RGB_COLOR_TYPE = 0x52474243,  // 'RGBC'
	B_STRING_TYPE = 0x43535452,  // 'CSTR'
	B_MIME_STRING_TYPE = 0x4d494d53,  // 'MIMS'
	B_RAW_TYPE = 0x52415754  // 'RAWT'
};

#endif
