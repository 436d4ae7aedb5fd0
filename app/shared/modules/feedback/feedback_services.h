#pragma once

class ManagerConfig;
class NetworkWatch;

namespace net {
class DeviceService;
}

namespace doro {

// What the feedback centre's pages use besides the manager calls: the network check before an
// image preview, the device information synced before a new feedback (skipped without
// `devices`) and the manager's attachment limits (the built-in ones without `managerConfig`).
struct FeedbackServices {
    NetworkWatch& network;
    net::DeviceService* devices = nullptr;
    ManagerConfig* managerConfig = nullptr;
};

}  // namespace doro
