# The app module loads no gRPC library: gRPC and its libraries come with the wire module, which
# the app loads after its first frame and which exports its entry.
#   cmake -DAPP_MODULE=<libapp.so> -DWIRE_MODULE=<libdoro_wire.so> -P module_libraries_test.cmake
foreach(module IN ITEMS "${APP_MODULE}" "${WIRE_MODULE}")
  if(NOT EXISTS "${module}")
    message(FATAL_ERROR "${module} is missing")
  endif()
endforeach()

function(needed_of module out)
  execute_process(COMMAND readelf -d "${module}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${module}")
  endif()
  string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
  set(${out} "${needed}" PARENT_SCOPE)
endfunction()

needed_of("${APP_MODULE}" app_needed)
foreach(entry IN LISTS app_needed)
  if(entry MATCHES "libgrpc|libgpr|libupb|libaddress_sorting|libcares|libre2|libabsl_synchronization|libssl")
    message(FATAL_ERROR "the app module needs ${entry}: gRPC's libraries must come with the wire module")
  endif()
endforeach()

needed_of("${WIRE_MODULE}" wire_needed)
if(NOT wire_needed MATCHES "libgrpc\\+\\+")
  message(FATAL_ERROR "the wire module does not link gRPC: ${wire_needed}")
endif()
execute_process(COMMAND readelf --dyn-syms -W "${WIRE_MODULE}" OUTPUT_VARIABLE symbols)
if(NOT symbols MATCHES "GLOBAL[ ]+DEFAULT[ ]+[0-9]+ doro_manager_wire")
  message(FATAL_ERROR "the wire module does not export doro_manager_wire")
endif()
