# Every folder's list of sources, relative to the repository, each listed
# once in its folder's sources.cmake: the modules, the native tests, the
# fuzz targets and the benchmarks all take their sources from these.
get_filename_component(_sources_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
foreach(folder common reader/decode reader/meta reader/colour reader/pixels writer/deflate writer/encode writer/naming)
  include("${_sources_root}/${folder}/sources.cmake")
endforeach()

# sources_at(OUT ROOT LIST...): the lists' sources as absolute paths.
function(sources_at out root)
  set(files)
  foreach(src ${ARGN})
    list(APPEND files "${root}/${src}")
  endforeach()
  list(REMOVE_DUPLICATES files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()
