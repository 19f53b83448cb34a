// A fresh empty folder for one test, removed with its content afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace platform::test {

class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("platform-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
    // The final path, so comparisons with what the system reports hold.
    path_ = std::filesystem::canonical(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace platform::test
