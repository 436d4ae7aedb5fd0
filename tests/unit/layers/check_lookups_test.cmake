# Runs cmake/check_lookups.cmake on a small tree of its own: a tree with lookups only where they
# are allowed passes; each lookup added elsewhere then fails the check, named by file and line.
#   cmake -DDORO_SOURCE_DIR=<repo> -DWORK_DIR=<scratch> -P check_lookups_test.cmake
cmake_minimum_required(VERSION 3.25)
set(checker ${DORO_SOURCE_DIR}/cmake/check_lookups.cmake)
set(tree ${WORK_DIR}/tree)
set(pending ${WORK_DIR}/pending.cmake)
file(REMOVE_RECURSE ${tree})

# A file with one line left to move, and one whose count is met.
file(WRITE ${pending} "set(DORO_LOOKUP_PENDING_FILES\n  app/shared/models/left.cpp=1\n  app/shared/models/grown.cpp=1)\n")

# file | line 2 of the file. Each passes the check.
# (No semicolons: a case is a CMake list item.)
set(allowed
  "app/doro/bindings/b.cpp|auto* m = kit::Deps::instance().find<Model>()"
  "app/doro/common/routes/r.cpp|return new Page(kit::Deps::instance().find<Service>())"
  "app/shared/base/base_view.h|C* c = kit::Deps::instance().put<C>(createController(), tag)"
  "app/shared/common/bus.cpp|AppEventBus::instance().emitEvent(e)"
  "app/shared/common/app.cpp|QObject* a = QCoreApplication::instance()"
  "app/shared/common/note.cpp|int x = 1  // not kit::Deps::instance()"
  "app/shared/common/config.cpp|Config& Config::instance() {"
  "app/shared/models/left.cpp|auto* u = kit::Deps::instance().find<UserModel>()"
  "app/shared/models/grown.cpp|auto* u = kit::Deps::instance().find<UserModel>()")
# file | line 2 | the report expected.
set(forbidden
  "app/shared/modules/m.cpp|auto* s = kit::Deps::instance().tryFind<Service>()|app/shared/modules/m.cpp:2: Deps::instance()"
  "plugins/p/p.cpp|const qint64 now = kit::Clock::instance().nowMs()|plugins/p/p.cpp:2: Clock::instance()"
  "host/h.cpp|WindowManager::instance().show(), Config::instance().load()|host/h.cpp:2: WindowManager::instance()"
  "app/shared/models/grown.cpp|auto* u = kit::Deps::instance().find<UserModel>(), d = kit::Deps::instance().find<Device>()|app/shared/models/grown.cpp: 2 lookups where 1 are left to move")

function(run_checker out_result out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DDORO_SOURCE_DIR=${tree} -DDORO_LOOKUP_PENDING=${pending} -P ${checker}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_text} "${out}${err}" PARENT_SCOPE)
endfunction()

function(write_cases cases)
  foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 file)
    list(GET fields 1 line)
    file(WRITE ${tree}/${file} "// a file of the tree\n${line}\n")
  endforeach()
endfunction()

set(failures "")
write_cases("${allowed}")
run_checker(result text)
if(NOT result EQUAL 0)
  string(APPEND failures "the checker failed a tree with lookups only where allowed:\n${text}\n")
endif()

write_cases("${forbidden}")
run_checker(result text)
if(result EQUAL 0)
  string(APPEND failures "the checker passed a tree with lookups outside the allowed places\n")
endif()
foreach(case IN LISTS forbidden)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 2 expected)
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    string(APPEND failures "missing report: ${expected}\n")
  endif()
endforeach()
foreach(quiet "app/doro/bindings/b.cpp:2" "app/shared/common/bus.cpp" "app/shared/models/left.cpp"
              "Config::instance" "QCoreApplication")
  string(FIND "${text}" "${quiet}" at)
  if(NOT at EQUAL -1)
    string(APPEND failures "reported an allowed lookup: ${quiet}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}checker output:\n${text}")
endif()
message(STATUS "the lookup checker passes allowed lookups and reports the others")
