# Where services may be looked up (cmake/check_lookups.cmake): path prefixes of the tree.
set(DORO_LOOKUP_PLACES
  # The composition root: makes the objects and hands them in.
  app/doro/bindings/
  # The route factories: build each page from what the registry holds.
  app/doro/common/routes/
  app/doro/pages/desktop_route_pages.cpp
  # BaseView's controller creation: a page's controller lives in the registry while it is open.
  app/shared/base/base_view.h)

# The classes with one process-wide instance, reached through `X::instance()` anywhere.
set(DORO_LOOKUP_SINGLETONS
  AppEventBus
  AppVersionService
  Config
  ConnectionErrorInterceptor
  ControllerRegistry
  LogUtils
  ManagerConfig
  MfaGatekeeper
  RegistrationAttributionService
  TokenRefreshInterceptor
  TrafficStatsManager
  TrayManager
  TunnelPlugin
  WindowManagerUtil
  WindowsAppleLoginManager)
