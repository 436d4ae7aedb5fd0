# The lines of the tree's C++ sources that match a pattern, for the checks that read the tree.
#   doro_grep_sources(<root> <extended regex> <out list> AREAS <area>...)
# sets <out list> to one "<file>:<line>:<text>" a hit (files relative to <root>), with list
# separators, brackets and backslashes blanked; the areas not in the tree are skipped, and a tree
# with none of them fails.
function(doro_grep_sources root pattern out)
  cmake_parse_arguments(G "" "" "AREAS" ${ARGN})
  set(present_areas)
  foreach(area IN LISTS G_AREAS)
    if(IS_DIRECTORY ${root}/${area})
      list(APPEND present_areas ${area})
    endif()
  endforeach()
  if(NOT present_areas)
    message(FATAL_ERROR "no code to check under ${root}")
  endif()

  find_program(GREP grep REQUIRED)
  execute_process(
    COMMAND ${GREP} -rnE --include=*.h --include=*.cpp "${pattern}" ${present_areas}
    WORKING_DIRECTORY ${root}
    OUTPUT_VARIABLE hits
    RESULT_VARIABLE grep_result)
  if(grep_result GREATER 1)
    message(FATAL_ERROR "grep failed (${grep_result})")
  endif()
  string(REGEX REPLACE "[][;\\\\]" " " hits "${hits}")
  string(REPLACE "\n" ";" hits "${hits}")
  set(${out} "${hits}" PARENT_SCOPE)
endfunction()
