# Who may include whom: the one table read by the build (include roots and links per layer, see
# cmake/doro_layers.cmake) and by cmake/check_includes.cmake (every #include of the tree).

# Path (relative to the repository root) -> layer. The longest matching path wins, so a file can
# sit in another layer than its folder.
set(DORO_LAYER_PATHS
  "engine=engine"
  "kit=kit"
  # The injectable clock, the log sink and the async primitives are the part of the kit that
  # native plug-ins use.
  "kit/clock.h=kit_core"
  "kit/clock.cpp=kit_core"
  "kit/async.h=kit_core"
  "kit/async.cpp=kit_core"
  "kit/log.h=kit_core"
  "kit/log.cpp=kit_core"
  "kit/error_hook.h=kit_core"
  "kit/error_hook.cpp=kit_core"
  "kit/never_destroyed.h=kit_core"
  "proto=proto"
  # The tunnel configuration's field rules, shared by the app and the tunnel plug-in.
  "wireguard=wireguard"
  "host=host"
  "plugins=plugins"
  "app/vexa_components=vexa_components"
  "app/vexa_export=vexa_export"
  "app/shared/base=base"
  # The tray channel client and its menu types.
  "app/menudock=common"
  "app/shared/common=common"
  # The auth texts read the manager's error codes and their texts.
  "app/shared/common/auth=services"
  "app/shared/models=models"
  "app/shared/net=net"
  # The manager calls over gRPC, loaded as a module of their own.
  "app/shared/net/wire=wire"
  "app/shared/services=services"
  "app/shared/modules=modules"
  # The subscription service and its button call the manager's Stripe methods.
  "app/shared/common/subscription=modules"
  "app/shared/common/widgets/total_data_plan=modules"
  "app/doro=doro")

# Include paths that name a file generated at build time -> layer.
set(DORO_LAYER_GENERATED
  "manager/=proto")

# Folders searched for an include path, after the including file's own folder.
set(DORO_INCLUDE_ROOTS "." "app")

# Layer -> the layers its files may include (its own among them).
set(_app_foundation engine kit_core kit vexa_components vexa_export base common models)
set(DORO_LAYER_MAY_USE_engine engine)
set(DORO_LAYER_MAY_USE_kit_core kit_core)
set(DORO_LAYER_MAY_USE_kit engine kit_core kit)
set(DORO_LAYER_MAY_USE_proto proto)
set(DORO_LAYER_MAY_USE_wireguard wireguard)
# The host wires the plug-ins; neither reaches into the app, which they meet only over channels.
set(DORO_LAYER_MAY_USE_host engine kit_core wireguard plugins host)
set(DORO_LAYER_MAY_USE_plugins engine kit_core wireguard plugins)
# The design system stands on the kit alone.
set(DORO_LAYER_MAY_USE_vexa_components engine kit_core kit vexa_components)
set(DORO_LAYER_MAY_USE_vexa_export engine kit_core kit vexa_components vexa_export)
# The framework, common code and models know no screen and no manager call.
set(DORO_LAYER_MAY_USE_base ${_app_foundation})
set(DORO_LAYER_MAY_USE_common ${_app_foundation})
set(DORO_LAYER_MAY_USE_models ${_app_foundation} wireguard)
# The manager client knows no screen; it alone (with its wire) speaks the protocol.
set(DORO_LAYER_MAY_USE_net ${_app_foundation} proto net wire)
set(DORO_LAYER_MAY_USE_wire proto wire)
set(DORO_LAYER_MAY_USE_services ${_app_foundation} net services modules)
set(DORO_LAYER_MAY_USE_modules ${_app_foundation} net services modules)
set(DORO_LAYER_MAY_USE_doro ${_app_foundation} net services modules doro)
unset(_app_foundation)

# The layer of `path` (relative to the repository root) in `out`; empty when it is in none.
function(doro_layer_of path out)
  set(best "")
  set(best_len -1)
  foreach(entry IN LISTS DORO_LAYER_PATHS)
    string(REPLACE "=" ";" kv "${entry}")
    list(GET kv 0 prefix)
    list(GET kv 1 layer)
    string(LENGTH "${prefix}" len)
    if((path STREQUAL prefix OR path MATCHES "^${prefix}/") AND len GREATER best_len)
      set(best ${layer})
      set(best_len ${len})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()
