# Read by cpack for each generator. Debian packages take their summary from the
# first line of their component's description, not from the suite's summary.
if(CPACK_GENERATOR STREQUAL "DEB")
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
