# Files that still look up services they should be handed by constructor (cmake/check_lookups.cmake),
# each with the number of lookups left in it: <file>=<count>. The check fails when a file has more
# than its count, or when a file not listed here has any; take an entry out (or lower its count)
# when its lookups move to the bindings.
set(DORO_LOOKUP_PENDING_FILES
  app/doro/channel/overlay_disconnect_dialog_host.cpp=2
  app/doro/common/utils/doro_logout_service.cpp=1
  app/doro/common/utils/window_manager_util.cpp=3
  app/doro/common/utils/window_size.cpp=1
  app/doro/common/widgets/custom_title_bar.cpp=1
  app/doro/common/widgets/custom_title_controller.cpp=1
  app/doro/main/my_app.cpp=2
  app/doro/main/startup.cpp=2
  app/doro/main/startup_steps.cpp=4
  app/shared/base/base_view.cpp=3
  app/shared/base/external_url.cpp=1
  app/shared/common/attribution/registration_attribution_storage.cpp=3
  app/shared/common/auth/apple_login_manager.cpp=1
  app/shared/common/auth/countdown_timer_manager.cpp=2
  app/shared/common/auth/login_methods_cache_storage.cpp=2
  app/shared/common/i18n/locale_source.cpp=1
  app/shared/common/loading/loading_overlay.cpp=2
  app/shared/common/storage/token_store.cpp=1
  app/shared/common/storage/user_login_storage.cpp=11
  app/shared/common/utils/log/log_export.cpp=1
  app/shared/common/utils/log/log_utils.cpp=4
  app/shared/common/utils/network_watch.cpp=1
  app/shared/common/widgets/app_text_inputs.cpp=1
  app/shared/common/widgets/custom_dropdown_field.cpp=2
  app/shared/common/widgets/dialog_parts.cpp=1
  app/shared/common/widgets/dialog_route.cpp=1
  app/shared/common/widgets/feedback_toast.cpp=1
  app/shared/common/widgets/notice_dialogs.cpp=2
  app/shared/models/device_model.cpp=1
  app/shared/models/virtual_network.cpp=1
  app/shared/modules/connection/traffic_stats_manager.cpp=1
  app/shared/modules/connection/vpn_service_session_ready_mixin.cpp=2
  app/shared/modules/connection/widgets/stopwatch_widget.cpp=1
  app/shared/modules/mfa_setup/common_mfa_setup_widget.cpp=1
  app/shared/net/grpc_error_message.cpp=1
  app/shared/net/interceptors/connection_error_interceptor.cpp=1
  app/shared/net/interceptors/token_refresh_interceptor.cpp=1
  app/shared/net/repositories/base_repository.cpp=1
  app/shared/services/error_manager/error_manager.cpp=1
  app/shared/services/logout/base_logout_handler.cpp=1
  app/vexa_components/vexa/core/ticker.cpp=2
  app/vexa_components/vexa/core/transient_surface_controller.cpp=1
  plugins/tunnel/tunnel_plugin.cpp=1)
