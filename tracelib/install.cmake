# What `cmake --install` puts in place for programs built on the library
# (component "dev"): the public headers, the libraries, a CMake package
# (find_package(tracelib CONFIG) -> tracelib::tracelib, and the component
# "formats" -> tracelib::formats) and the pkg-config files tracelib.pc and
# tracelib-formats.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TRACELIB_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tracelib)

set_target_properties(tracelib_base PROPERTIES EXPORT_NAME base)
set_target_properties(tracelib PROPERTIES EXPORT_NAME tracelib)
set_target_properties(tracelib_formats PROPERTIES EXPORT_NAME formats)
foreach(target tracelib_base tracelib tracelib_formats)
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()

install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/base/include/tracelib
                  ${CMAKE_CURRENT_SOURCE_DIR}/include/tracelib
                  ${CMAKE_CURRENT_SOURCE_DIR}/formats/include/tracelib
                  ${CMAKE_CURRENT_BINARY_DIR}/base/include/tracelib
                  ${CMAKE_CURRENT_BINARY_DIR}/exports/include/tracelib
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev
        FILES_MATCHING PATTERN "*.h")

install(TARGETS tracelib_base tracelib EXPORT tracelibTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dev)
install(TARGETS tracelib_formats EXPORT tracelibFormatsTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dev)
install(EXPORT tracelibTargets NAMESPACE tracelib:: DESTINATION ${TRACELIB_CMAKE_DIR}
        COMPONENT dev)
install(EXPORT tracelibFormatsTargets NAMESPACE tracelib:: DESTINATION ${TRACELIB_CMAKE_DIR}
        COMPONENT dev)

configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/tracelibConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tracelibConfig.cmake INSTALL_DESTINATION ${TRACELIB_CMAKE_DIR})
# Releases with the same major number keep the interface.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tracelibConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tracelibConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/tracelibConfigVersion.cmake
        DESTINATION ${TRACELIB_CMAKE_DIR} COMPONENT dev)

# The prefix as seen from the pkg-config folder, so that the tree can move.
file(RELATIVE_PATH TRACELIB_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" TRACELIB_PC_TO_PREFIX "${TRACELIB_PC_TO_PREFIX}")
# Callers of the static libraries see the export macros as empty.
if(NOT BUILD_SHARED_LIBS)
  set(TRACELIB_PC_CFLAGS " -DTRACELIB_STATIC_DEFINE -DTRACELIB_BASE_STATIC_DEFINE")
  set(TRACELIB_FORMATS_PC_CFLAGS " -DTRACELIB_FORMATS_STATIC_DEFINE")
endif()
foreach(pc tracelib tracelib-formats)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endforeach()
