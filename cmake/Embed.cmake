# embed_file(<target> <symbol> <file>)
# Generates embedded/<symbol>.h declaring `std::string_view embedded::<symbol>()`
# that returns the file's bytes, compiled into <target>. Rebuilt when the file changes.
set(_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake)

function(embed_file target symbol file)
  get_filename_component(file ${file} ABSOLUTE)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(header ${out_dir}/embedded/${symbol}.h)
  set(source ${out_dir}/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DSYMBOL=${symbol} -DHEADER=${header}
            -DSOURCE=${source} -P ${_EMBED_SCRIPT}
    DEPENDS ${file} ${_EMBED_SCRIPT}
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source} ${header})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
