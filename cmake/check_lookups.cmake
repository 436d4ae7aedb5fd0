# Checks that services are found in the few places meant for it: every `kit::Deps` lookup and
# every `X::instance()` call of the tree's code outside them fails the check, naming file and line.
#   cmake [-DDORO_SOURCE_DIR=<tree>] [-DDORO_LOOKUP_PENDING=<file>] -P cmake/check_lookups.cmake
# Objects are made in app/doro/bindings (the composition root) and handed in by constructor; the
# registry is read there, by the route factories and by BaseView's controller creation. The
# one-instance classes of cmake/lookups.cmake may be reached anywhere. Files that still look up
# what they should be handed are listed with their count in the pending file: more lookups there
# than listed, or any in a file not listed, fail the check. Tests and benchmarks are not checked.
cmake_minimum_required(VERSION 3.25)

if(NOT DORO_SOURCE_DIR)
  get_filename_component(DORO_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
endif()
if(NOT DORO_LOOKUP_PENDING)
  set(DORO_LOOKUP_PENDING ${CMAKE_CURRENT_LIST_DIR}/lookups_pending.cmake)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/lookups.cmake)
include(${DORO_LOOKUP_PENDING})

set(checked_areas app plugins host)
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
  COMMAND ${GREP} -rnE --include=*.h --include=*.cpp "::instance\\(\\)" ${present_areas}
  WORKING_DIRECTORY ${DORO_SOURCE_DIR}
  OUTPUT_VARIABLE hits
  RESULT_VARIABLE grep_result)
if(grep_result GREATER 1)
  message(FATAL_ERROR "grep failed (${grep_result})")
endif()
string(REGEX REPLACE "[][;\\\\]" " " hits "${hits}")
string(REPLACE "\n" ";" hits "${hits}")

set(files_seen "")
foreach(hit IN LISTS hits)
  if(NOT hit MATCHES "^([^:]+):([0-9]+):(.*)$")
    continue()
  endif()
  set(file ${CMAKE_MATCH_1})
  set(line ${CMAKE_MATCH_2})
  set(text "${CMAKE_MATCH_3}")
  # A comment says nothing; a definition at namespace scope (`Foo& Foo::instance() {`) is no call.
  string(REGEX REPLACE "//.*$" "" text "${text}")
  if(text MATCHES "^[A-Za-z_][A-Za-z0-9_:<> ]*[&*] *([A-Za-z_][A-Za-z0-9_]*::)+instance\\(\\) *(const *)?({.*)?$")
    continue()
  endif()

  set(allowed_place FALSE)
  foreach(prefix IN LISTS DORO_LOOKUP_PLACES)
    string(FIND "${file}" "${prefix}" at)
    if(at EQUAL 0)
      set(allowed_place TRUE)
      break()
    endif()
  endforeach()
  if(allowed_place)
    continue()
  endif()

  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*::instance\\(\\)" calls "${text}")
  foreach(call IN LISTS calls)
    string(REGEX REPLACE "::instance\\(\\)$" "" class "${call}")
    # Qt's own (QCoreApplication, QNetworkInformation, ...) and the named one-instance classes.
    if(class MATCHES "^Q[A-Z]" OR class IN_LIST DORO_LOOKUP_SINGLETONS)
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${file}" key)
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
      list(APPEND files_seen ${file})
    endif()
    math(EXPR count_${key} "${count_${key}} + 1")
    list(APPEND lines_${key} "${file}:${line}: ${class}::instance()")
  endforeach()
endforeach()

# The pending list: <file>=<lookups still there>.
foreach(entry IN LISTS DORO_LOOKUP_PENDING_FILES)
  string(REPLACE "=" ";" kv "${entry}")
  list(GET kv 0 file)
  list(GET kv 1 count)
  string(MAKE_C_IDENTIFIER "${file}" key)
  set(pending_${key} ${count})
endforeach()

foreach(entry IN LISTS DORO_LOOKUP_PENDING_FILES)
  string(REPLACE "=" ";" kv "${entry}")
  list(GET kv 0 file)
  if(NOT file IN_LIST files_seen)
    message(STATUS "${file}: no lookups left; take it out of the pending list")
  endif()
endforeach()

set(violations 0)
foreach(file IN LISTS files_seen)
  string(MAKE_C_IDENTIFIER "${file}" key)
  set(listed 0)
  if(DEFINED pending_${key})
    set(listed ${pending_${key}})
  endif()
  if(count_${key} GREATER listed)
    foreach(l IN LISTS lines_${key})
      message(NOTICE "${l}")
    endforeach()
    if(listed EQUAL 0)
      message(NOTICE "${file}: looks up ${count_${key}} service(s); take them by constructor from the bindings")
    else()
      message(NOTICE "${file}: ${count_${key}} lookups where ${listed} are left to move; take the new ones by constructor")
    endif()
    math(EXPR violations "${violations} + 1")
  elseif(count_${key} LESS listed)
    message(STATUS "${file}: ${count_${key}} lookups, ${listed} listed; lower its count in the pending list")
  endif()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} file(s) look up services outside the bindings")
endif()
message(STATUS "services are looked up only where allowed")
