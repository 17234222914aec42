// Folders of the local file system.
#ifndef TAMSEL_INTERFACE_DIRECTORY_H
#define TAMSEL_INTERFACE_DIRECTORY_H

#include <sys/types.h>

#include <KitErrors.h>
#include <SupportDefs.h>

// Creates the folder and every missing parent with the given mode (less the
// umask). B_OK when the folder exists afterwards.
status_t create_directory(const char* path, mode_t mode);

#endif
