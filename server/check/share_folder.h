// Whether the server could serve a share's folder as the settings write it.
#ifndef TAMSEL_SERVER_CHECK_SHARE_FOLDER_H
#define TAMSEL_SERVER_CHECK_SHARE_FOLDER_H

#include <optional>
#include <string>

// Why every request to a share with this folder would be refused (resolved
// paths are compared with it byte for byte), or nothing when it serves.
// Readability is judged for the user this process runs as.
std::optional<std::string> share_folder_fault(const std::string& folder);

#endif
