# curvelle_warnings(<target>): the project's warning set for our own targets.
add_library(curvelle_warnings INTERFACE)
target_compile_options(curvelle_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(CURVELLE_WERROR)
  target_compile_options(curvelle_warnings INTERFACE -Werror)
endif()

function(curvelle_warnings target)
  target_link_libraries(${target} PRIVATE curvelle_warnings)
endfunction()
