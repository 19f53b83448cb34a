/*
 * Runs a program on Windows with optional input feeding, optional output capture and
 * always-captured, truncated error output, under optional processor-time, wall-clock and memory
 * limits. runChild quotes a command line and creates the child suspended, inheriting only its own
 * pipe ends. When any limit is set, it puts the child in a kill-on-close job before resuming it.
 * Worker threads feed and drain the pipes while the calling thread waits on the clock, and all of
 * them are joined before the outcome is filled in. Handle closes what it owns on destruction, so
 * early returns release everything made so far.
 */
#include "platform/child_process.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>

#include "platform/paths.h"
#include "platform/utf16.h"

namespace platform {
namespace {

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  // INVALID_HANDLE_VALUE is stored as null, so the rest of the code checks only for null.
  explicit Handle(HANDLE value) : h(value == INVALID_HANDLE_VALUE ? nullptr : value) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset() {
    if (h != nullptr) CloseHandle(h);
    h = nullptr;
  }
};

std::string systemMessage(DWORD code) {
  return std::system_category().message(static_cast<int>(code));
}

// A pipe whose end `childEnd` (0: read, 1: write) the child inherits.
bool makePipe(Handle& parentEnd, Handle& childEnd, bool childReads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return false;
  parentEnd.h = childReads ? write : read;
  childEnd.h = childReads ? read : write;
  // Both ends are created inheritable; the parent's end then loses that flag, so only the child's
  // end can pass to the child.
  SetHandleInformation(parentEnd.h, HANDLE_FLAG_INHERIT, 0);
  return true;
}

void readAll(HANDLE from, std::string& into, std::size_t keep) {
  char buffer[65536];
  DWORD n = 0;
  // Reading continues past keep, discarding the extra bytes, so the child never blocks on a full
  // pipe. With keep 100 and two reads of 64 bytes, the first read is kept whole and 36 bytes of
  // the second are kept.
  while (ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    if (into.size() < keep) into.append(buffer, std::min<std::size_t>(n, keep - into.size()));
  }
}

// The limits as a job the child is placed in before it runs a single
// instruction; closing the job's last handle ends everything in it.
bool makeLimitingJob(const ChildLimits& limits, Handle& job) {
  job.h = CreateJobObjectW(nullptr, nullptr);
  if (job.h == nullptr) return false;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  // Kill-on-close is always set, so whatever remains in the job ends when the job Handle is
  // destroyed at return.
  info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (limits.processorTime.count() > 0) {
    info.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_TIME;
    info.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart =
        static_cast<LONGLONG>(limits.processorTime.count()) * 10000;  // 100 ns units
  }
  if (limits.memoryBytes > 0) {
    info.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    info.ProcessMemoryLimit = limits.memoryBytes;
  }
  return SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &info, sizeof(info));
}

}  // namespace

ChildOutcome runChild(const ChildRequest& request) {
  ChildOutcome outcome;
  const std::string programName = utf8FromPath(request.program);
  auto cannotStart = [&](DWORD error) {
    outcome.failure = "cannot start " + programName + ": " + systemMessage(error);
    return outcome;
  };
  std::string line = quoteWindowsArgument(programName);
  for (const std::string& arg : request.arguments) {
    line += ' ';
    line += quoteWindowsArgument(arg);
  }
  std::wstring wline = widen(line);

  const ChildLimits& limits = request.limits;
  // A wall-clock limit alone still creates a job, so that on timeout, processes the child started
  // can be ended along with it.
  const bool limited = limits.processorTime.count() > 0 || limits.wallClock.count() > 0 ||
                       limits.memoryBytes > 0;
  Handle job;
  if (limited && !makeLimitingJob(limits, job)) return cannotStart(GetLastError());

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // NUL stands in for whichever of input or output the caller does not use, and it is opened
  // inheritable.
  Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherit, OPEN_EXISTING, 0, nullptr));
  Handle inputWrite, inputRead, outputRead, outputWrite, errorRead, errorWrite;
  if ((request.feedInput && !makePipe(inputWrite, inputRead, true)) ||
      (request.readOutput && !makePipe(outputRead, outputWrite, false)) ||
      !makePipe(errorRead, errorWrite, false)) {
    return cannotStart(GetLastError());
  }
  HANDLE childIn = request.feedInput ? inputRead.h : nul.h;
  HANDLE childOut = request.readOutput ? outputWrite.h : nul.h;

  // Only the child's own handles are inherited, not those of other runs.
  std::vector<HANDLE> handles;
  for (HANDLE h : {childIn, childOut, errorWrite.h}) {
    // childIn and childOut can both be the NUL handle, so duplicates are skipped.
    if (h != nullptr && std::find(handles.begin(), handles.end(), h) == handles.end())
      handles.push_back(h);
  }
  SIZE_T size = 0;
  // This first call only reports the size the list needs for one attribute, so its failure result
  // is ignored.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributeBytes(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBytes.data());
  // If the list cannot be built, the child still starts, just without the handle list in its
  // startup information.
  bool listed = InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
                UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                          handles.data(), handles.size() * sizeof(HANDLE), nullptr,
                                          nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  if (request.hideWindow) {
    startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
  }
  startup.StartupInfo.hStdInput = childIn;
  startup.StartupInfo.hStdOutput = childOut;
  startup.StartupInfo.hStdError = errorWrite.h;
  if (listed) startup.lpAttributeList = attributes;

  PROCESS_INFORMATION info{};
  // Created suspended, so the child executes nothing before it is in the job and the limits apply.
  DWORD flags = CREATE_SUSPENDED | (request.hideWindow ? CREATE_NO_WINDOW : 0) |
                (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  BOOL created = CreateProcessW(request.program.wstring().c_str(), wline.data(), nullptr, nullptr,
                                TRUE, flags, nullptr, nullptr, &startup.StartupInfo, &info);
  // The error is captured before DeleteProcThreadAttributeList can overwrite it.
  DWORD startError = created ? 0 : GetLastError();
  if (listed) DeleteProcThreadAttributeList(attributes);
  if (!created) return cannotStart(startError);
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  if (job.h != nullptr && !AssignProcessToJobObject(job.h, process.h)) {
    DWORD error = GetLastError();
    // The child is killed while still suspended, so it never ran.
    TerminateProcess(process.h, 1);
    return cannotStart(error);
  }
  ResumeThread(thread.h);
  outcome.started = true;
  // The child's ends are its own now: end of file comes when it closes them.
  inputRead.reset();
  outputWrite.reset();
  errorWrite.reset();

  // Pipes are fed and drained on threads of their own, so none of them can
  // stall the child while this one waits on the clock.
  std::thread feeder, outputReader;
  if (request.feedInput) {
    feeder = std::thread([&] {
      std::string_view rest = request.input;
      while (!rest.empty()) {
        DWORD n = 0;
        // Writes are split into pieces of at most 1 MiB so each size fits a DWORD; a 3 MiB input
        // takes three writes.
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 20));
        if (!WriteFile(inputWrite.h, rest.data(), want, &n, nullptr) || n == 0) break;
        rest.remove_prefix(n);
      }
      // Closing the write end gives the child end of file on its input. A failed write, for
      // example after the child closed its input, stops feeding early.
      inputWrite.reset();
    });
  }
  if (request.readOutput) {
    // The workers capture locals by reference, so they must all be joined before runChild returns.
    outputReader = std::thread([&] { readAll(outputRead.h, outcome.output, SIZE_MAX); });
  }
  std::thread errorReader([&] { readAll(errorRead.h, outcome.errorOutput, request.keptErrorBytes); });

  DWORD wait = limits.wallClock.count() > 0
                   ? static_cast<DWORD>(std::min<long long>(limits.wallClock.count(), INFINITE - 1))
                   : INFINITE;
  bool ended = WaitForSingleObject(process.h, wait) == WAIT_OBJECT_0;
  if (!ended) {
    // Ending the job also ends the processes the child started; the process is then awaited so it
    // has surely exited.
    if (job.h != nullptr) TerminateJobObject(job.h, 1);
    TerminateProcess(process.h, 1);
    WaitForSingleObject(process.h, INFINITE);
  }
  // The readers finish at end of file, once every write end of their pipe is closed.
  if (feeder.joinable()) feeder.join();
  if (outputReader.joinable()) outputReader.join();
  errorReader.join();
  DWORD code = 0;
  // A child ended by a limit of the job has no exit status of its own.
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  bool jobEnded = false;
  if (job.h != nullptr && limits.processorTime.count() > 0 &&
      QueryInformationJobObject(job.h, JobObjectBasicAccountingInformation, &accounting,
                                sizeof(accounting), nullptr)) {
    // Total user time at or past the limit is taken as the job having ended the child: for a 1500
    // ms limit, that means at least 15,000,000 units.
    jobEnded = accounting.TotalUserTime.QuadPart >=
               static_cast<LONGLONG>(limits.processorTime.count()) * 10000;
  }
  // After a timeout or a processor-time kill, finished is false and exitCode is left as
  // ChildOutcome began.
  outcome.finished = ended && !jobEnded;
  if (outcome.finished && GetExitCodeProcess(process.h, &code)) outcome.exitCode = static_cast<int>(code);
  return outcome;
}

}  // namespace platform
