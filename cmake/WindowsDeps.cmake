# Dependencies of the Windows cross-build. Header-only libraries come from a
# folder holding only their headers (CURVELLE_HEADER_DIR, filled by
# scripts/build-windows), so no host header can leak into a Windows object.
set(CURVELLE_HEADER_DIR "" CACHE PATH "Folder with the CLI/ and nlohmann/ headers")
if(NOT EXISTS "${CURVELLE_HEADER_DIR}/CLI/CLI.hpp" OR
   NOT EXISTS "${CURVELLE_HEADER_DIR}/nlohmann/json.hpp")
  message(FATAL_ERROR "CURVELLE_HEADER_DIR must hold CLI/ and nlohmann/ (see scripts/build-windows)")
endif()

add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${CURVELLE_HEADER_DIR}")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${CURVELLE_HEADER_DIR}")

# dxflib, which Debian ships for Linux only: scripts/build-windows builds it
# from Debian's source package into the build folder.
set(CURVELLE_DXFLIB_DIR "" CACHE PATH "Folder with dxflib built for Windows (include/dxflib/, lib/)")
if(NOT EXISTS "${CURVELLE_DXFLIB_DIR}/lib/libdxflib.a")
  message(FATAL_ERROR "CURVELLE_DXFLIB_DIR must hold lib/libdxflib.a (see scripts/build-windows)")
endif()
add_library(dxflib::dxflib STATIC IMPORTED GLOBAL)
set_target_properties(dxflib::dxflib PROPERTIES
  IMPORTED_LOCATION "${CURVELLE_DXFLIB_DIR}/lib/libdxflib.a"
  INTERFACE_INCLUDE_DIRECTORIES "${CURVELLE_DXFLIB_DIR}/include/dxflib")

# pagelamp's HTTP server (one header) and Markdown converter (static libraries),
# built by scripts/build-windows from Debian's source packages like dxflib.
set(CURVELLE_HTTPLIB_DIR "" CACHE PATH "Folder with cpp-httplib's include/httplib.h")
set(CURVELLE_CMARK_DIR "" CACHE PATH "Folder with cmark-gfm built for Windows (include/, lib/)")
if(EXISTS "${CURVELLE_HTTPLIB_DIR}/include/httplib.h" AND
   EXISTS "${CURVELLE_CMARK_DIR}/lib/libcmark-gfm.a")
  add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED GLOBAL)
  set_target_properties(PkgConfig::HTTPLIB PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${CURVELLE_HTTPLIB_DIR}/include"
    INTERFACE_LINK_LIBRARIES ws2_32)
  add_library(PkgConfig::CMARK INTERFACE IMPORTED GLOBAL)
  set_target_properties(PkgConfig::CMARK PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${CURVELLE_CMARK_DIR}/include"
    INTERFACE_COMPILE_DEFINITIONS "CMARK_GFM_STATIC_DEFINE;CMARK_GFM_EXTENSIONS_STATIC_DEFINE"
    INTERFACE_LINK_LIBRARIES
      "${CURVELLE_CMARK_DIR}/lib/libcmark-gfm-extensions.a;${CURVELLE_CMARK_DIR}/lib/libcmark-gfm.a")
  set(CURVELLE_PAGELAMP_DEPS ON)
else()
  message(WARNING "pagelamp is not built: CURVELLE_HTTPLIB_DIR and CURVELLE_CMARK_DIR must hold "
                  "cpp-httplib and cmark-gfm built for Windows (see scripts/build-windows)")
  set(CURVELLE_PAGELAMP_DEPS OFF)
endif()

# The static library: the programs must not need zlib1.dll on a bare Windows.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# GoogleTest from the sources Debian ships, compiled for Windows.
if(CURVELLE_TESTS)
  set(CURVELLE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${CURVELLE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()

# Wine for the tests: a prefix inside the build folder, one wineserver kept
# warm and one X server for the whole run (the fixture "wine" that every
# Windows test requires).
if(CURVELLE_TESTS)
  find_program(CURVELLE_WINE wine REQUIRED)
  find_program(CURVELLE_WINESERVER NAMES wineserver wineserver-stable
               PATHS /usr/lib/wine /usr/lib/wine-stable REQUIRED)
  find_program(CURVELLE_XVFB Xvfb REQUIRED)
  set(CURVELLE_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  # The display of the X server that the fixture starts for the run.
  set(CURVELLE_WINE_DISPLAY_FILE ${CMAKE_BINARY_DIR}/wine-display)
  foreach(script wine-run wine-server)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${script}.sh.in ${CMAKE_BINARY_DIR}/${script}.sh
                   @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                   GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  add_test(NAME wine_start COMMAND ${CMAKE_BINARY_DIR}/wine-server.sh start)
  add_test(NAME wine_stop COMMAND ${CMAKE_BINARY_DIR}/wine-server.sh stop)
  set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
endif()
