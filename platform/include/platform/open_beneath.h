// Opening files and folders confined to a root folder, decided on what was opened
// rather than on a name checked beforehand (a name can be swapped in between).
// One implementation per system: platform/src/<system>/open_beneath.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// An open file or folder; closed when the object goes.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(std::intptr_t native) : native_(native) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : native_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool valid() const { return native_ != invalid; }
  std::intptr_t native() const { return native_; }
  std::intptr_t release() {
    std::intptr_t n = native_;
    native_ = invalid;
    return n;
  }

  static constexpr std::intptr_t invalid = -1;

 private:
  std::intptr_t native_ = invalid;
};

enum class OpenStatus {
  ok,
  missing,  // no such file or folder
  refused,  // leaves the root, goes through an absolute or looping link, or wrong kind
  denied,   // exists beneath the root but may not be read
};

struct Opened {
  OpenStatus status = OpenStatus::missing;
  FileHandle handle;
};

enum class OpenKind { regularFile, folder };

// Opens relative (elements separated by '/', no leading '/') beneath root for
// reading. Symbolic links are followed only while they are relative and stay
// beneath root; ".." may not climb above it. The kind is checked on the opened
// handle, so what is read is what was checked.
Opened openBeneath(const std::string& root, const std::string& relative, OpenKind kind);

// Size in bytes of an opened regular file.
std::optional<std::uint64_t> openedSize(const FileHandle& file);

// Reads up to size bytes at offset; the count read (0 at the end), or -1 on error.
long long readOpened(const FileHandle& file, std::uint64_t offset, char* buffer, std::size_t size);

// Names of the entries of an opened folder that are not folders (links are
// judged by what they lead to), in no particular order; nothing on a read error.
std::optional<std::vector<std::string>> listOpenedFolder(FileHandle folder);

namespace detail {
// The element-by-element walk used where the kernel cannot confine a lookup
// itself; exposed so tests exercise it on every kernel.
Opened openBeneathByWalk(const std::string& root, const std::string& relative, OpenKind kind);
}  // namespace detail

}  // namespace platform
