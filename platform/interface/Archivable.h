// Objects that can be stored in a message and rebuilt from it.
//
// Every archive carries the field "class" with the class name; instantiate_object
// rebuilds the object of that class. The classes known are those of this layer
// (BView and the controls).
#ifndef TAMSEL_INTERFACE_ARCHIVABLE_H
#define TAMSEL_INTERFACE_ARCHIVABLE_H

#include <SupportDefs.h>

class BMessage;

class BArchivable {
public:
	BArchivable();
	virtual ~BArchivable();

	// Stores "class" and the object's state; deep also stores owned children.
	virtual status_t Archive(BMessage* into, bool deep = true) const;
};

typedef BArchivable* (*instantiation_func)(BMessage* from);

// nullptr when the archive has no known class or does not make a valid object.
BArchivable* instantiate_object(BMessage* from);
// True when the archive names the class (also true for a base class named
// in an additional "class" value).
bool validate_instantiation(BMessage* from, const char* className);

#endif
