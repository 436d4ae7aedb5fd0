# Checks every #include of the tree's code against the layer table of cmake/layers.cmake and fails
# on each include that goes in a direction the table forbids, naming file, line and rule.
#   cmake [-DDORO_SOURCE_DIR=<tree>] -P cmake/check_includes.cmake
# Tests and benchmarks are not checked: they may reach any layer.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

if(NOT DORO_SOURCE_DIR)
  get_filename_component(DORO_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
endif()
set(checked_areas engine kit wireguard host plugins app)

set(present_areas)
foreach(area IN LISTS checked_areas)
  if(IS_DIRECTORY ${DORO_SOURCE_DIR}/${area})
    list(APPEND present_areas ${area})
  endif()
endforeach()
if(NOT present_areas)
  message(FATAL_ERROR "no code to check under ${DORO_SOURCE_DIR}")
endif()

find_program(GREP grep REQUIRED)
execute_process(
  COMMAND ${GREP} -rnE --include=*.h --include=*.cpp "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]"
          ${present_areas}
  WORKING_DIRECTORY ${DORO_SOURCE_DIR}
  OUTPUT_VARIABLE hits
  RESULT_VARIABLE grep_result)
if(grep_result GREATER 1)
  message(FATAL_ERROR "grep failed (${grep_result})")
endif()

# One hit a line: <file>:<line>:<text>. List separators and brackets never matter in an include.
string(REGEX REPLACE "[][;\\\\]" " " hits "${hits}")
string(REPLACE "\n" ";" hits "${hits}")

set(violations 0)
set(unplaced "")
foreach(hit IN LISTS hits)
  if(NOT hit MATCHES "^([^:]+):([0-9]+):[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
    continue()
  endif()
  set(file ${CMAKE_MATCH_1})
  set(line ${CMAKE_MATCH_2})
  set(quote ${CMAKE_MATCH_3})
  set(included ${CMAKE_MATCH_4})

  doro_layer_of(${file} from)
  if(NOT from)
    list(APPEND unplaced ${file})
    continue()
  endif()

  # Resolve as the compiler would: next to the including file (quoted form only), then the roots.
  set(candidates)
  if(quote STREQUAL "\"")
    get_filename_component(dir ${file} DIRECTORY)
    list(APPEND candidates ${dir}/${included})
  endif()
  foreach(root IN LISTS DORO_INCLUDE_ROOTS)
    list(APPEND candidates ${root}/${included})
  endforeach()
  set(target "")
  foreach(candidate IN LISTS candidates)
    cmake_path(NORMAL_PATH candidate)
    if(NOT candidate MATCHES "^\\.\\./" AND EXISTS ${DORO_SOURCE_DIR}/${candidate}
       AND NOT IS_DIRECTORY ${DORO_SOURCE_DIR}/${candidate})
      set(target ${candidate})
      break()
    endif()
  endforeach()

  set(to "")
  if(target)
    doro_layer_of(${target} to)
  else()
    foreach(entry IN LISTS DORO_LAYER_GENERATED)
      string(REPLACE "=" ";" kv "${entry}")
      list(GET kv 0 prefix)
      list(GET kv 1 layer)
      string(FIND "${included}" "${prefix}" at)
      if(at EQUAL 0)
        set(to ${layer})
        set(target ${included})
        break()
      endif()
    endforeach()
  endif()
  # Not ours (a system or library header, a moc output): nothing to check.
  if(NOT to)
    continue()
  endif()

  if(NOT to IN_LIST DORO_LAYER_MAY_USE_${from})
    string(REPLACE ";" " " allowed "${DORO_LAYER_MAY_USE_${from}}")
    message(NOTICE "${file}:${line}: includes ${target}: layer '${from}' may not include layer '${to}' "
                   "(${from} may include: ${allowed})")
    math(EXPR violations "${violations} + 1")
  endif()
endforeach()

if(unplaced)
  list(REMOVE_DUPLICATES unplaced)
  foreach(file IN LISTS unplaced)
    message(NOTICE "${file}: in no layer; add its folder to DORO_LAYER_PATHS in cmake/layers.cmake")
  endforeach()
endif()
if(violations GREATER 0 OR unplaced)
  message(FATAL_ERROR "${violations} include(s) against the layer table")
endif()
message(STATUS "includes follow the layer table")
