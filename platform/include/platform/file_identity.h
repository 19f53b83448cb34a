// Telling whether two paths name the same file.
#pragma once

#include <string>

namespace platform {

// A key equal for every path of one file: for an existing file (links
// followed) its device and file number, so hard links and symbolic links
// agree; for an absent one its resolved folder and its name.
std::string fileIdentity(const std::string& path);

}  // namespace platform
