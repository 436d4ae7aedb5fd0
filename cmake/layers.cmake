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
  "app/menudock=common_ui"
  # Storage, log, i18n, utilities, the manager address: below the models, which stand on them.
  "app/shared/common=common"
  # The widgets and what shows or drives them stand on the models.
  "app/shared/common/widgets=common_ui"
  "app/shared/common/loading=common_ui"
  "app/shared/common/debug=common_ui"
  "app/shared/common/auth=common_ui"
  # The auth texts take the failed call's language from the manager client; the countdown and the
  # sign-in methods cache are built with them.
  "app/shared/common/auth/auth_error_message.h=services"
  "app/shared/common/auth/auth_error_message.cpp=services"
  "app/shared/common/auth/countdown_timer_manager.h=services"
  "app/shared/common/auth/countdown_timer_manager.cpp=services"
  "app/shared/common/auth/login_methods_cache_storage.h=services"
  "app/shared/common/auth/login_methods_cache_storage.cpp=services"
  "app/shared/models=models"
  # The plain values the manager client fills and the screens read; storage and i18n keep them.
  "app/shared/models/auth_flow.h=values"
  "app/shared/models/control_stream.h=values"
  "app/shared/models/device_info.h=values"
  "app/shared/models/feedback_item.h=values"
  "app/shared/models/global_config.h=values"
  "app/shared/models/login_methods.h=values"
  "app/shared/models/network_node.h=values"
  "app/shared/models/user_info.h=values"
  # The feedback upload item is a plain value that the feedback calls carry.
  "app/shared/common/widgets/image/upload_item.h=values"
  "app/shared/net=net"
  # The sign-in ports and the manager's error codes with their texts, shared by the sign-in
  # helpers and the manager client.
  "app/shared/net/services/account_ports.h=net_ports"
  "app/shared/net/services/account_ports.cpp=net_ports"
  "app/shared/net/error_codes.h=net_ports"
  "app/shared/net/error_codes.cpp=net_ports"
  "app/shared/net/error_code_messages.h=net_ports"
  "app/shared/net/error_code_messages.cpp=net_ports"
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
set(_app_foundation engine kit_core kit vexa_components vexa_export base values common models net_ports common_ui)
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
# The framework, the values, the common core and the models know no screen and no manager call.
set(DORO_LAYER_MAY_USE_base engine kit_core kit vexa_components vexa_export base)
set(DORO_LAYER_MAY_USE_values engine kit_core kit values)
set(DORO_LAYER_MAY_USE_common engine kit_core kit values common)
set(DORO_LAYER_MAY_USE_models engine kit_core kit values common models wireguard)
set(DORO_LAYER_MAY_USE_net_ports engine kit_core kit values net_ports)
# The common widgets and sign-in helpers make no manager call.
set(DORO_LAYER_MAY_USE_common_ui engine kit_core kit vexa_components vexa_export base values common models net_ports
    common_ui)
# The manager client knows no screen; it alone (with its wire) speaks the protocol.
set(DORO_LAYER_MAY_USE_net engine kit_core kit vexa_components vexa_export base values common models net_ports proto
    net wire)
set(DORO_LAYER_MAY_USE_wire proto wire)
set(DORO_LAYER_MAY_USE_services ${_app_foundation} net services)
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
