// dropdeck: a small window that starts curvelle on image files dropped onto it.
#include <cstdio>

#include "config.h"
#include "locations.h"
#include "picture.h"
#include "window_gtk.h"

int main(int argc, char** argv) {
  const std::filesystem::path configFile = dropdeck::configFile();
  std::string flags = dropdeck::loadConfig(configFile);
  std::optional<dropdeck::RgbaPicture> picture = dropdeck::dropZonePicture();
  if (auto error = dropdeck::runDropWindow(argc, argv, flags, picture, configFile)) {
    std::fprintf(stderr, "Window creation failed: %s\n", error->c_str());
    return 1;
  }
  return 0;
}
