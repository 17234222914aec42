// Status codes of the application and interface layer beyond the basic ones.
#ifndef TAMSEL_INTERFACE_KITERRORS_H
#define TAMSEL_INTERFACE_KITERRORS_H

#include <SupportDefs.h>

#ifndef B_BAD_INDEX
#define B_BAD_INDEX ((status_t)0x80000003)
#endif
#ifndef B_BAD_TYPE
#define B_BAD_TYPE ((status_t)0x80000004)
#endif
#ifndef B_NAME_NOT_FOUND
#define B_NAME_NOT_FOUND ((status_t)0x80000007)
#endif
#ifndef B_NO_INIT
#define B_NO_INIT ((status_t)0x8000000d)
#endif
#ifndef B_BAD_DATA
#define B_BAD_DATA ((status_t)0x80000010)
#endif
#ifndef B_BAD_HANDLER
#define B_BAD_HANDLER ((status_t)0x80004003)
#endif

#endif
