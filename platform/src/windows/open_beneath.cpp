// Confinement on Windows: every element is opened relative to the folder handle
// already held (never by a whole path the system would reinterpret), and what
// was opened is judged by the final path of its handle. Names Windows reads as
// something other than a plain entry of that folder are refused before any open.
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

#include "platform/open_beneath.h"
#include "platform/utf16.h"
#include "text.h"

namespace platform {
namespace {

constexpr NTSTATUS statusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);
constexpr NTSTATUS statusNotADirectory = static_cast<NTSTATUS>(0xC0000103L);

Opened failedWith(OpenStatus status) { return Opened{status, FileHandle{}}; }

OpenStatus statusOfError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return OpenStatus::missing;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return OpenStatus::denied;
    default:  // a looping or unresolvable link, an invalid name and the rest
      return OpenStatus::refused;
  }
}

bool upperEquals(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Names the system maps to a device in every folder, with or without an extension.
bool isReservedDeviceName(std::wstring_view name) {
  std::wstring_view stem = name.substr(0, name.find(L'.'));
  while (!stem.empty() && (stem.back() == L' ')) stem.remove_suffix(1);
  for (std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (upperEquals(stem, device)) return true;
  }
  if (stem.size() == 4 && (upperEquals(stem.substr(0, 3), L"COM") ||
                           upperEquals(stem.substr(0, 3), L"LPT"))) {
    wchar_t digit = stem[3];
    // COM0 and LPT0 too, and the superscript digits Windows also accepts.
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' ||
           digit == L'\u00b3';
  }
  return false;
}

// Whether an element names an entry of its folder as it stands: no stream
// (':'), no characters Windows gives a meaning, no trailing dot or space (the
// Win32 layer strips them, so "a.md." and "a.md" would be one file), no device.
bool plainElement(std::wstring_view name) {
  if (name.empty() || name.size() > 255) return false;
  for (wchar_t c : name) {
    if (c < 32 || std::wstring_view(L"<>:\"|?*\\/").find(c) != std::wstring_view::npos)
      return false;
  }
  if (name.back() == L'.' || name.back() == L' ') return false;
  return !isReservedDeviceName(name);
}

// The lexical elements of relative: "." dropped, ".." taken back; nothing when
// ".." climbs above the start or an element is not plain.
std::optional<std::vector<std::wstring>> plainElements(std::string_view relative) {
  std::vector<std::wstring> elements;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view element = relative.substr(start, end - start);
    start = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (elements.empty()) return std::nullopt;
      elements.pop_back();
      continue;
    }
    std::wstring wide = widen(element);
    if (!plainElement(wide)) return std::nullopt;
    elements.push_back(std::move(wide));
  }
  return elements;
}

// The handle's path with links resolved and long names, without the "\\?\" prefix.
std::optional<std::wstring> finalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(n + 1);
  }
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

bool beneath(std::wstring_view root, std::wstring_view path) {
  while (!root.empty() && root.back() == L'\\') root.remove_suffix(1);
  if (path.size() < root.size() || !upperEquals(path.substr(0, root.size()), root)) return false;
  return path.size() == root.size() || path[root.size()] == L'\\';
}

std::wstring_view lastElementOf(std::wstring_view path) {
  std::size_t cut = path.find_last_of(L'\\');
  return cut == std::wstring_view::npos ? path : path.substr(cut + 1);
}

struct Step {
  NTSTATUS status = 0;
  HANDLE handle = INVALID_HANDLE_VALUE;
};

// Opens name relative to the folder handle; the link itself when followLink is false.
Step openRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG options,
                  bool followLink) {
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  ULONG all = options | FILE_SYNCHRONOUS_IO_NONALERT | (followLink ? 0 : FILE_OPEN_REPARSE_POINT);
  NTSTATUS status = NtCreateFile(&handle, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes,
                                 &io, nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 FILE_OPEN, all, nullptr, 0);
  if (status < 0) return Step{status, INVALID_HANDLE_VALUE};
  return Step{status, handle};
}

OpenStatus statusOfStep(NTSTATUS status) {
  if (status == statusFileIsADirectory) return OpenStatus::refused;
  if (status == statusNotADirectory) return OpenStatus::missing;
  return statusOfError(RtlNtStatusToDosError(status));
}

bool isLink(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof(tag))) return false;
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

Opened openWithin(HANDLE root, const std::wstring& rootPath, const std::vector<std::wstring>& elements,
                  OpenKind kind) {
  constexpr ACCESS_MASK folderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE;
  FileHandle current;
  HANDLE parent = root;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const bool last = i + 1 == elements.size();
    const bool wantFolder = !last || kind == OpenKind::folder;
    const ACCESS_MASK access = wantFolder ? folderAccess : GENERIC_READ;
    const ULONG options = wantFolder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE;
    // First the entry itself, so a link is seen as one before it is followed.
    Step step = openRelative(parent, elements[i], FILE_READ_ATTRIBUTES, 0, false);
    if (step.status < 0) return failedWith(statusOfStep(step.status));
    FileHandle entry{reinterpret_cast<std::intptr_t>(step.handle)};
    const bool link = isLink(step.handle);
    step = openRelative(parent, elements[i], access, options, true);
    if (step.status < 0) return failedWith(statusOfStep(step.status));
    FileHandle opened{reinterpret_cast<std::intptr_t>(step.handle)};
    std::optional<std::wstring> path = finalPath(step.handle);
    if (!path || !beneath(rootPath, *path)) return failedWith(OpenStatus::refused);
    // A plain entry keeps its own name: any other (an 8.3 short name, or a link
    // the system does not report as one) reaches a file the name does not show.
    if (!link && !upperEquals(lastElementOf(*path), elements[i])) {
      return failedWith(OpenStatus::refused);
    }
    current = std::move(opened);
    parent = reinterpret_cast<HANDLE>(current.native());
  }
  if (elements.empty()) {
    if (kind != OpenKind::folder) return failedWith(OpenStatus::refused);
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), root, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return failedWith(statusOfError(GetLastError()));
    }
    return Opened{OpenStatus::ok, FileHandle{reinterpret_cast<std::intptr_t>(copy)}};
  }
  // Only a file on a disk counts as a regular file (not a pipe or a device).
  HANDLE handle = reinterpret_cast<HANDLE>(current.native());
  if (kind == OpenKind::regularFile && GetFileType(handle) != FILE_TYPE_DISK)
    return failedWith(OpenStatus::refused);
  return Opened{OpenStatus::ok, std::move(current)};
}

}  // namespace

FileHandle::~FileHandle() {
  if (valid()) CloseHandle(reinterpret_cast<HANDLE>(native_));
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (valid()) CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = other.release();
  }
  return *this;
}

Opened openBeneath(const std::string& root, const std::string& relative, OpenKind kind) {
  std::optional<std::vector<std::wstring>> elements = plainElements(relative);
  if (!elements) return failedWith(OpenStatus::refused);
  HANDLE rootHandle = CreateFileW(detail::systemPath(root).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (rootHandle == INVALID_HANDLE_VALUE) return failedWith(statusOfError(GetLastError()));
  FileHandle held{reinterpret_cast<std::intptr_t>(rootHandle)};
  std::optional<std::wstring> rootPath = finalPath(rootHandle);
  if (!rootPath) return failedWith(statusOfError(GetLastError()));
  return openWithin(rootHandle, *rootPath, *elements, kind);
}

std::optional<std::uint64_t> openedSize(const FileHandle& file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(reinterpret_cast<HANDLE>(file.native()), &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

long long readOpened(const FileHandle& file, std::uint64_t offset, char* buffer, std::size_t size) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(reinterpret_cast<HANDLE>(file.native()), buffer, want, &n, &at)) {
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return n;
}

std::optional<std::vector<std::string>> listOpenedFolder(FileHandle folder) {
  HANDLE handle = reinterpret_cast<HANDLE>(folder.native());
  std::vector<std::string> names;
  std::vector<char> buffer(64 * 1024);  // operator new aligns it for the entries
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(handle, kind, buffer.data(),
                                      static_cast<DWORD>(buffer.size()))) {
      if (GetLastError() == ERROR_NO_MORE_FILES) return names;
      return std::nullopt;
    }
    kind = FileIdBothDirectoryInfo;
    std::size_t at = 0;
    for (;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
      std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      // A link to a folder carries the folder attribute: judged by what it leads to.
      if (name != L"." && name != L".." &&
          (entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        names.push_back(narrow(name));
      }
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
}

namespace detail {

// Windows has no kernel-confined lookup: the walk above is the only one.
Opened openBeneathByWalk(const std::string& root, const std::string& relative, OpenKind kind) {
  return openBeneath(root, relative, kind);
}

}  // namespace detail
}  // namespace platform
