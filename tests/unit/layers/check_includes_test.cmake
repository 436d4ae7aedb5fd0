# Runs cmake/check_includes.cmake on a small tree of its own: each include below either passes or
# is reported with its file, line and the rule it breaks.
#   cmake -DDORO_SOURCE_DIR=<repo> -DWORK_DIR=<scratch> -P check_includes_test.cmake
cmake_minimum_required(VERSION 3.25)
set(checker ${DORO_SOURCE_DIR}/cmake/check_includes.cmake)
set(tree ${WORK_DIR}/tree)
file(REMOVE_RECURSE ${tree})

# Headers the includes below point at.
foreach(header engine/e.h kit/k.h kit/clock.h app/shared/common/c.h app/shared/models/m.h app/shared/net/n.h
               app/shared/services/s.h app/vexa_components/v.h app/doro/d.h plugins/p/p.h host/h.h
               app/shared/models/network_node.h app/shared/modules/x.h app/shared/common/widgets/w.h
               app/shared/net/error_codes.h)
  file(WRITE ${tree}/${header} "#pragma once\n")
endforeach()

# file | include line | the report expected, empty when the include is allowed.
set(cases
  "kit/k.cpp|#include \"engine/e.h\"|"
  "app/shared/common/c.cpp|#include \"kit/k.h\"|"
  "app/shared/models/m.cpp|#include \"shared/common/c.h\"|"
  "app/shared/net/n.cpp|#include \"manager/v25/client.pb.h\"|"
  "app/shared/services/s.cpp|  #  include <shared/net/n.h>|"
  "app/doro/d.cpp|#include \"shared/services/s.h\"|"
  "plugins/p/p.cpp|#include \"kit/clock.h\"|"
  "host/h.cpp|#include \"plugins/p/p.h\"|"
  "app/shared/common/c2.cpp|// #include \"shared/net/n.h\"|"
  "app/shared/common/c3.cpp|#include <QString>|"
  "app/shared/common/c6.cpp|#include \"shared/models/network_node.h\"|"
  "app/shared/common/widgets/w.cpp|#include \"shared/models/m.h\"|"
  "app/shared/common/auth/a.cpp|#include \"shared/net/error_codes.h\"|"
  "engine/e.cpp|#include \"kit/k.h\"|engine/e.cpp:2: includes kit/k.h: layer 'engine' may not include layer 'kit'"
  "app/shared/common/c4.cpp|#include \"shared/net/n.h\"|app/shared/common/c4.cpp:2: includes app/shared/net/n.h: layer 'common' may not include layer 'net'"
  "app/shared/common/sub/c5.cpp|#include \"../../services/s.h\"|app/shared/common/sub/c5.cpp:2: includes app/shared/services/s.h: layer 'common' may not include layer 'services'"
  "app/shared/net/n2.cpp|#include \"doro/d.h\"|app/shared/net/n2.cpp:2: includes app/doro/d.h: layer 'net' may not include layer 'doro'"
  "app/shared/common/c7.cpp|#include \"shared/models/m.h\"|app/shared/common/c7.cpp:2: includes app/shared/models/m.h: layer 'common' may not include layer 'models'"
  "app/shared/models/m2.cpp|#include \"shared/common/widgets/w.h\"|app/shared/models/m2.cpp:2: includes app/shared/common/widgets/w.h: layer 'models' may not include layer 'common_ui'"
  "app/shared/services/s2.cpp|#include \"shared/modules/x.h\"|app/shared/services/s2.cpp:2: includes app/shared/modules/x.h: layer 'services' may not include layer 'modules'"
  "app/shared/common/auth/a2.cpp|#include \"shared/net/n.h\"|app/shared/common/auth/a2.cpp:2: includes app/shared/net/n.h: layer 'common_ui' may not include layer 'net'"
  "app/vexa_components/v.cpp|#include \"shared/models/m.h\"|app/vexa_components/v.cpp:2: includes app/shared/models/m.h: layer 'vexa_components' may not include layer 'models'"
  "plugins/p/p2.cpp|#include \"kit/k.h\"|plugins/p/p2.cpp:2: includes kit/k.h: layer 'plugins' may not include layer 'kit'"
  "host/h2.cpp|#include \"shared/common/c.h\"|host/h2.cpp:2: includes app/shared/common/c.h: layer 'host' may not include layer 'common'"
  "app/doro/d2.cpp|#include \"host/h.h\"|app/doro/d2.cpp:2: includes host/h.h: layer 'doro' may not include layer 'host'"
  "kit/k2.cpp|#include \"manager/v25/client.pb.h\"|kit/k2.cpp:2: includes manager/v25/client.pb.h: layer 'kit' may not include layer 'proto'"
  "app/extra/x.cpp|#include \"kit/k.h\"|app/extra/x.cpp: in no layer")

function(run_checker out_result out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DDORO_SOURCE_DIR=${tree} -P ${checker}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_text} "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 line)
  list(LENGTH fields n)
  set(expected "")
  if(n GREATER 2)
    list(GET fields 2 expected)
  endif()
  # The include sits on line 2, after a line that must not count.
  file(WRITE ${tree}/${file} "// a file of the tree\n${line}\n")
endforeach()

run_checker(result text)
if(result EQUAL 0)
  string(APPEND failures "the checker passed a tree with forbidden includes\n")
endif()
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(LENGTH fields n)
  if(n GREATER 2)
    list(GET fields 2 expected)
    string(FIND "${text}" "${expected}" at)
    if(at EQUAL -1)
      string(APPEND failures "not reported: ${expected}\n")
    endif()
  else()
    string(FIND "${text}" "${file}:" at)
    if(NOT at EQUAL -1)
      string(APPEND failures "reported although allowed: ${file}\n")
    endif()
  endif()
endforeach()

# Without the forbidden files the same tree passes.
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(LENGTH fields n)
  if(n GREATER 2)
    file(REMOVE ${tree}/${file})
  endif()
endforeach()
run_checker(result clean_text)
if(NOT result EQUAL 0)
  string(APPEND failures "the checker failed a tree that follows the table:\n${clean_text}\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}\nchecker output:\n${text}")
endif()
message(STATUS "the include checker reports every forbidden direction and only those")
