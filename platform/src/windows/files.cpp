// Windows files: wide-character paths from UTF-8, binary reads and writes,
// replace-by-rename with MoveFileExW for the targets POSIX systems rename over.
#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "text.h"

namespace platform {
namespace {

using detail::errorText;

// Live temporary files, removed when a console interrupt ends the process.
std::mutex& registryLock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::wstring>& registry() {
  static std::vector<std::wstring> paths;
  return paths;
}
void remember(const std::wstring& path) {
  const std::lock_guard<std::mutex> hold(registryLock());
  registry().push_back(path);
}
void forget(const std::wstring& path) {
  const std::lock_guard<std::mutex> hold(registryLock());
  std::vector<std::wstring>& paths = registry();
  const auto it = std::find(paths.begin(), paths.end(), path);
  if (it != paths.end()) paths.erase(it);
}

BOOL WINAPI onConsoleInterrupt(DWORD) {
  {
    const std::lock_guard<std::mutex> hold(registryLock());
    for (const std::wstring& path : registry()) DeleteFileW(path.c_str());
    registry().clear();
  }
  return FALSE;  // the default handler then ends the process
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  // Closes now; the error of the close, or 0.
  DWORD close() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return CloseHandle(h) ? 0 : GetLastError();
  }

 private:
  HANDLE h_;
};

// Writes all bytes; 0 or the system error. A write that accepts nothing is
// an error rather than a reason to loop.
DWORD writeAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return 0;
}

// The attributes a replaced file keeps, as POSIX systems keep its mode.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

std::wstring directoryOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"/\\");
  if (slash == std::wstring::npos) {
    // "C:name" lies in the drive's current directory.
    if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);
    return L".";
  }
  return path.substr(0, slash + 1);
}

std::wstring joined(const std::wstring& dir, const std::wstring& name) {
  if (dir.empty()) return name;
  const wchar_t last = dir.back();
  if (last == L'/' || last == L'\\' || last == L':') return dir + name;
  return dir + L"\\" + name;
}

tracelib::Status writeThrough(const std::wstring& path, const std::string& shownName,
                              std::string_view bytes, DWORD disposition, bool sync) {
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return tracelib::Error(errorText("open", shownName, GetLastError()));
  DWORD err = writeAll(file.get(), bytes);
  if (err == 0 && sync && !FlushFileBuffers(file.get())) err = GetLastError();
  const DWORD closeErr = file.close();
  if (err == 0) err = closeErr;
  if (err != 0) return tracelib::Error(errorText("write", shownName, err));
  return std::nullopt;
}

enum class Replaced { Done, NotPossible };

// Two renames onto one name at the same moment refuse each other (jobs whose
// automatic output names coincide), so this process makes them one at a time;
// another process's writer may still hold the name briefly, hence the retries.
bool moveOver(const std::wstring& from, const std::wstring& to, DWORD& err) {
  static std::mutex renames;
  const std::lock_guard<std::mutex> hold(renames);
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    err = GetLastError();
    if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) return false;
    Sleep(2);
  }
  return false;
}

// `attributes` are the target's (INVALID_FILE_ATTRIBUTES when it is absent).
tracelib::Result<Replaced> replaceByRename(const std::wstring& path, const std::string& shownName,
                                           std::string_view bytes, DWORD attributes,
                                           const WriteOptions& options) {
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  static std::atomic<unsigned> counter{0};
  const std::wstring dir = directoryOf(path);
  const std::wstring prefix = widen(options.temporaryPrefix);
  std::wstring temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD err = 0;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = joined(dir, prefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
                           std::to_wstring(counter.fetch_add(1)) + L"-" +
                           std::to_wstring(GetTickCount64() % 1000000));
    // Shared for deletion, so an interrupt can remove it while it is open.
    h = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      err = GetLastError();
      if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) break;
    }
  }
  if (h == INVALID_HANDLE_VALUE) {
    if (exists && (err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT)) {
      return Replaced::NotPossible;
    }
    return tracelib::Error(errorText("open", shownName, err));
  }
  remember(temp);
  Handle file(h);
  err = writeAll(file.get(), bytes);
  if (err == 0 && options.sync && !FlushFileBuffers(file.get())) err = GetLastError();
  const DWORD closeErr = file.close();
  if (err == 0) err = closeErr;
  // A read-only target refuses the rename: it is lifted for the rename and
  // set again on the new file, with the other kept attributes.
  const DWORD kept = exists ? attributes & kKeptAttributes : 0;
  const bool lifted = (kept & FILE_ATTRIBUTE_READONLY) != 0 &&
                      SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (err == 0 && !moveOver(temp, path, err)) {
    // err holds the rename's error
    if (lifted) SetFileAttributesW(path.c_str(), attributes);
  } else if (err == 0) {
    forget(temp);
    if (kept != 0) SetFileAttributesW(path.c_str(), kept);
    return Replaced::Done;
  }
  DeleteFileW(temp.c_str());
  forget(temp);
  return tracelib::Error(errorText("write", shownName, err));
}

}  // namespace

tracelib::Result<InputFile> InputFile::open(const std::string& path) {
  const HANDLE h = CreateFileW(detail::systemPath(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return tracelib::Error(errorText("open", path, GetLastError()));
  return InputFile(reinterpret_cast<std::intptr_t>(h), true);
}

InputFile InputFile::standardInput() {
  return InputFile(reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE)), false);
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(other.handle_), owned_(other.owned_) {
  other.owned_ = false;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (owned_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = other.handle_;
    owned_ = other.owned_;
    other.owned_ = false;
  }
  return *this;
}

InputFile::~InputFile() {
  if (owned_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

uint64_t InputFile::sizeHint() const {
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER size{};
  if (h == nullptr || h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK ||
      !GetFileSizeEx(h, &size) || size.QuadPart < 0) {
    return 0;
  }
  return static_cast<uint64_t>(size.QuadPart);
}

tracelib::Result<size_t> InputFile::read(std::string& into, size_t maxBytes,
                                         const std::string& name) {
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  // No standard input at all reads as an empty one.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return size_t{0};
  const size_t used = into.size();
  into.resize(used + maxBytes);
  const DWORD chunk = static_cast<DWORD>(std::min<size_t>(maxBytes, 1u << 30));
  DWORD n = 0;
  if (!ReadFile(h, into.data() + used, chunk, &n, nullptr)) {
    const DWORD err = GetLastError();
    into.resize(used);
    // The writer of a pipe closed it: the end of the input.
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return size_t{0};
    return tracelib::Error(errorText("read", name, err));
  }
  into.resize(used + n);
  return size_t{n};
}

tracelib::Status writeFile(const std::string& path, std::string_view bytes,
                           const WriteOptions& options) {
  const std::wstring wide = detail::systemPath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  bool replaceable = !exists;
  if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
    // Only a disk file with one link is replaced; devices (NUL, CON) and
    // files with several links are written through, as on POSIX systems.
    Handle probe(CreateFileW(wide.c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    replaceable = probe.valid() && GetFileType(probe.get()) == FILE_TYPE_DISK &&
                  GetFileInformationByHandle(probe.get(), &info) && info.nNumberOfLinks == 1;
  }
  if (replaceable) {
    tracelib::Result<Replaced> replaced = replaceByRename(wide, path, bytes, attributes, options);
    if (!replaced) return replaced.error();
    if (replaced.value() == Replaced::Done) return std::nullopt;
  }
  // Links are followed by the open; devices are opened as they are.
  return writeThrough(wide, path, bytes, exists ? OPEN_EXISTING : CREATE_ALWAYS, options.sync);
}

// Pieces are gathered and written whole at commit, by writeFile's rules.
struct OutputFile::State {
  std::string path;
  WriteOptions options;
  std::string pending;
  bool committed = false;
};

tracelib::Result<OutputFile> OutputFile::open(const std::string& path,
                                              const WriteOptions& options) {
  auto state = std::make_unique<State>();
  state->path = path;
  state->options = options;
  return OutputFile(std::move(state));
}

OutputFile::OutputFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
OutputFile::OutputFile(OutputFile&& other) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&& other) noexcept = default;
OutputFile::~OutputFile() = default;

tracelib::Status OutputFile::write(std::string_view bytes) {
  if (state_->committed) {
    return tracelib::Error(errorText("write", state_->path, ERROR_INVALID_HANDLE));
  }
  state_->pending.append(bytes);
  return std::nullopt;
}

tracelib::Status OutputFile::commit() {
  if (state_->committed) {
    return tracelib::Error(errorText("write", state_->path, ERROR_INVALID_HANDLE));
  }
  state_->committed = true;
  tracelib::Status status = writeFile(state_->path, state_->pending, state_->options);
  std::string().swap(state_->pending);
  return status;
}

namespace {

// A console shows UTF-16 text correctly whatever its code page, and only whole
// characters: the text goes to it in one piece per call. Anything else (a
// file, a pipe) receives the UTF-8 bytes unchanged.
tracelib::Status writeStandardStream(DWORD which, const char* name, std::string_view bytes) {
  const HANDLE out = GetStdHandle(which);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    return tracelib::Error(std::string("write ") + name + ": no " + name);
  }
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    const std::wstring text = widen(bytes);
    DWORD done = 0;
    for (size_t at = 0; at < text.size(); at += done) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - at, 16384));
      if (!WriteConsoleW(out, text.data() + at, chunk, &done, nullptr) || done == 0) {
        return tracelib::Error(errorText("write", name, GetLastError()));
      }
    }
    return std::nullopt;
  }
  if (const DWORD err = writeAll(out, bytes); err != 0) {
    return tracelib::Error(errorText("write", name, err));
  }
  return std::nullopt;
}

}  // namespace

tracelib::Status writeStandardOutput(std::string_view bytes) {
  return writeStandardStream(STD_OUTPUT_HANDLE, "standard output", bytes);
}

// Declared with the console functions; written here beside its twin above.
tracelib::Status writeStandardError(std::string_view bytes) {
  return writeStandardStream(STD_ERROR_HANDLE, "standard error", bytes);
}

void installInterruptCleanup() { SetConsoleCtrlHandler(onConsoleInterrupt, TRUE); }

}  // namespace platform
