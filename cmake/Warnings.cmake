# curvelle_warnings(<target>): the project's warning set for our own targets.
add_library(curvelle_warnings INTERFACE)
target_compile_options(curvelle_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(CURVELLE_WERROR)
  target_compile_options(curvelle_warnings INTERFACE -Werror)
endif()

# Build-only, so installed libraries do not ask their users for it.
function(curvelle_warnings target)
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:curvelle_warnings>)
endfunction()
