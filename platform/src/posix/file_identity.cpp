/*
 * Builds a text key for a file: its device and inode when it exists, else the absolute path that
 * writing would create, found after following dangling links.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace platform {
namespace {

// Gives "." when there is no slash and "/" for a top-level name; "a/b" gives "a".
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string fileIdentity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }
  // Absent: a dangling symbolic link names the file that writing would create.
  std::string current = path;
  // At most 40 links are followed, so a loop of links still ends.
  for (int hops = 0; hops < 40 && ::lstat(current.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
       ++hops) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    // A target that fills the 4096-byte buffer may be cut short, so the walk stops there.
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) break;
    target.resize(static_cast<size_t>(n));
    current = target.front() == '/' ? target : folderOf(current) + "/" + target;
  }
  const size_t slash = current.find_last_of('/');
  const std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
  const std::unique_ptr<char, decltype(&std::free)> real(
      ::realpath(folderOf(current).c_str(), nullptr), &std::free);
  // When the folder cannot be resolved, the path is given as the walk reached it.
  if (!real) return "path " + current;
  return "path " + std::string(real.get()) + "/" + name;
}

}  // namespace platform
