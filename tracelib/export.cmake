# Symbol export for the tracing libraries. Static (the default) or shared with
# -DBUILD_SHARED_LIBS=ON: a shared library exports only what its public
# headers mark with the library's export macro, from a header generated here
# (tracelib/export.h for tracelib, base_export.h and formats_export.h for the
# other two) and installed beside the public headers.
include(GenerateExportHeader)

function(tracelib_exports target macro_base header)
  set(generated ${PROJECT_BINARY_DIR}/tracelib/exports/include)
  generate_export_header(${target} BASE_NAME ${macro_base}
                         EXPORT_FILE_NAME ${generated}/tracelib/${header})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${generated}>)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    # Major version in the SONAME: releases with one major number keep the ABI.
    set_target_properties(${target} PROPERTIES
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  else()
    # Callers of a static library must not see the macro as an import.
    target_compile_definitions(${target} PUBLIC ${macro_base}_STATIC_DEFINE)
  endif()
endfunction()
