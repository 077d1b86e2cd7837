# Compiles text files into a C++ source so that the programs carry them
# (SQL scripts of the stand-in ERP, for example) without depending on the
# folder they were built in.
#   embed_files(OUT <cpp> NAMESPACE <ns> FUNCTION <fn> BASE <dir> FILES <f>...)
# The generated function returns the contents of a file by its path relative
# to BASE, or an empty view when there is no such file.
function(embed_files)
  cmake_parse_arguments(E "" "OUT;NAMESPACE;FUNCTION;BASE" "FILES" ${ARGN})
  set(_script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EmbedFilesGen.cmake")
  add_custom_command(
    OUTPUT ${E_OUT}
    COMMAND ${CMAKE_COMMAND} -DOUT=${E_OUT} -DNS=${E_NAMESPACE} -DFN=${E_FUNCTION}
            -DBASE=${E_BASE} "-DFILES=${E_FILES}" -P ${_script}
    DEPENDS ${E_FILES} ${_script}
    VERBATIM)
endfunction()
