// Message codes the application layer itself understands.
#ifndef TAMSEL_INTERFACE_APPDEFS_H
#define TAMSEL_INTERFACE_APPDEFS_H

#include <OS.h>
#include <SupportDefs.h>

enum {
	B_QUIT_REQUESTED = 0x5f515251,  // '_QRQ'
	B_ARCHIVED_OBJECT =
		0x41524356,  // 'ARCV', also the resource type of view archives
	B_SIMPLE_DATA = 0x44415441  // 'DATA'
};

// Application flags.
enum {
	B_SINGLE_LAUNCH = 0x0,
	B_MULTIPLE_LAUNCH = 0x1,
	B_EXCLUSIVE_LAUNCH = 0x2
};

#endif
