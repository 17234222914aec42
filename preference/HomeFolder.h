// The user's home folder, where a new share starts.
#ifndef TAMSEL_PREFERENCE_HOMEFOLDER_H
#define TAMSEL_PREFERENCE_HOMEFOLDER_H

#include <string>

// HOME as it stands, or "/" when it is unset or empty.
std::string home_folder();

#endif
