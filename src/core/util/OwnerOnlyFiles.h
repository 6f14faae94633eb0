// Owner-only files and folders: the vault, the secure store and the log are readable by the
// installation's user alone (folders 0700, files 0600). Blocking file-system calls; any thread
// (callers use the thread that does their file work).
#pragma once

#include <filesystem>

namespace qm {

// Creates `folder` as 0700 (missing parents with the default permissions); an existing folder
// loses every group and other permission. Throws std::filesystem::filesystem_error.
void makeOwnerOnlyFolder(const std::filesystem::path& folder);

// Takes every group and other permission from an existing regular file (one written by an
// older version, or by hand); nothing happens when there is no such file.
void restrictToOwner(const std::filesystem::path& file);

// Opens `path` for appending, creating it as 0600 and tightening an existing regular file the
// same way; -1 with errno set when it cannot be opened.
int openOwnerOnlyForAppend(const std::filesystem::path& path);

}  // namespace qm
