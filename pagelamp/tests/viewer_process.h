// Runs the built viewer as a child process for tests: own working directory and
// environment, standard output and error captured in files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pagelamp::test {

std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, const std::string& text);

// A fresh empty folder, removed with everything in it when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A socket bound to 127.0.0.1:8080 (listening when listen is true), or -1 with errno set.
int bindPort8080(bool listen);

// Empty when 127.0.0.1:8080 can be bound, else why not.
std::optional<std::string> portTaken();

class ViewerProcess {
 public:
  // env: variables to set; a variable mapped to nullopt is removed.
  ViewerProcess(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                const std::map<std::string, std::optional<std::string>>& env,
                const std::filesystem::path& captureDir);
  ~ViewerProcess();
  ViewerProcess(const ViewerProcess&) = delete;
  ViewerProcess& operator=(const ViewerProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::string out() const;
  std::string err() const;
  // Waits until standard output holds text or the process ends; true when it holds text.
  bool waitForOutput(const std::string& text,
                     std::chrono::seconds limit = std::chrono::seconds(30));
  // The exit status, or nullopt when the process did not end in time (it is then killed).
  std::optional<int> waitForExit(std::chrono::seconds limit = std::chrono::seconds(30));

 private:
  bool reap(bool block);

  pid_t pid_ = -1;
  bool running_ = false;
  int status_ = -1;
  std::filesystem::path outPath_;
  std::filesystem::path errPath_;
};

}  // namespace pagelamp::test
