#pragma once

class ManagerConfig;
class NetworkWatch;

namespace kit {
class Clock;
class Translations;
}  // namespace kit

namespace net {
class DeviceService;
class GrpcClient;
}  // namespace net

namespace doro {

// What the feedback centre's pages use: the clock that dates a new feedback's log window, the
// manager's client, the network check before an image preview, the display language when the
// language service is not there, the device information synced before a new feedback (skipped
// without `devices`) and the manager's attachment limits (the built-in ones without `managerConfig`).
struct FeedbackServices {
    NetworkWatch& network;
    kit::Translations& translations;
    kit::Clock& clock;
    net::GrpcClient* client = nullptr;
    net::DeviceService* devices = nullptr;
    ManagerConfig* managerConfig = nullptr;
};

}  // namespace doro
