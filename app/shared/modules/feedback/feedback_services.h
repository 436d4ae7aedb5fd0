#pragma once

class ManagerConfig;
class NetworkWatch;

namespace kit {
class Translations;
}

namespace net {
class DeviceService;
}

namespace doro {

// What the feedback centre's pages use besides the manager calls: the network check before an
// image preview, the display language when the language service is not there, the device
// information synced before a new feedback (skipped without `devices`) and the manager's
// attachment limits (the built-in ones without `managerConfig`).
struct FeedbackServices {
    NetworkWatch& network;
    kit::Translations& translations;
    net::DeviceService* devices = nullptr;
    ManagerConfig* managerConfig = nullptr;
};

}  // namespace doro
