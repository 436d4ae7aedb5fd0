#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What a control-stream message asks of the client. The known values carry the manager's
// numbers; a number this client does not know reads as `unknown`.
enum class StreamAction {
    unknown = -1,
    noAction = 0,
    connect = 1,
    disconnect = 2,
    updateStats = 3,
};

// The WireGuard part of an online configuration.
struct OnlineWireGuardConfig {
    QString servicePublicKey;
    QString serviceVirtualIp;
    QString clientVirtualIp;

    bool operator==(const OnlineWireGuardConfig&) const = default;
};

// The tunnel parameters the manager hands a connect: where the node is and how to reach it.
struct OnlineConfig {
    QString serviceEndpoint;
    bool obfuscation = false;
    QString encryption;
    QString tunnelProvider;
    QStringList proxyCidrs;
    QStringList dns;
    OnlineWireGuardConfig wireguard;
    qint64 probePort = 0;
    QString serviceNodeId;
    QString networkId;

    bool operator==(const OnlineConfig&) const = default;
};

// The traffic figure a statistics message carries.
struct StreamTrafficStatistics {
    qint64 trafficUsed = 0;

    bool operator==(const StreamTrafficStatistics&) const = default;
};

// One message of the control stream. The configuration and the statistics are there only when
// the manager sent them.
struct ControlStreamMessage {
    StreamAction action = StreamAction::noAction;
    qint64 timestamp = 0;
    std::optional<OnlineConfig> onlineConfig;
    std::optional<StreamTrafficStatistics> trafficStats;
    qint64 messageCode = 0;

    bool operator==(const ControlStreamMessage&) const = default;

    // The configuration, or an empty one when the message carries none.
    const OnlineConfig& config() const {
        static const OnlineConfig none;
        return onlineConfig ? *onlineConfig : none;
    }
};

// What a connect opens the control stream with. Without a node id the manager picks the node.
struct ControlStreamRequest {
    // Secret: never logged.
    QString accessToken;
    QString networkId;
    QString serviceNodeId;
    QString wireGuardPublicKey;
    QString sshPublicKey;

    bool operator==(const ControlStreamRequest&) const = default;
};
