/*
 * Declares a panel driven by BaseView's life cycle: createController(), initState(), any number of
 * rebuild() calls, then disposeState(). Child widgets are plain pointers owned through Qt's parent
 * tree and are null until they are built, so the accessors can return null. The remaining state is
 * what a rebuild can't read from the controllers: the previous display state, the hold flag and
 * the poll timer.
 */
#pragma once

#include "shared/base/base_view.h"
#include "shared/models/network_node.h"
#include "shared/models/vpn_enums.h"
#include "shared/modules/connection/common_connection_controller.h"
#include "shared/modules/connection/widgets/connection_panel_ports.h"

#include "kit/subscription.h"

#include <QMargins>
#include <QPointer>

#include <optional>

class AnimatedVPNButton;
class ConnectedCard;
class ConnectionUnhealthyWidget;
class ReconnectWidget;

namespace kit {
class Timer;
}

namespace doro {
template <class T>
class CustomDropdownMDropdownField;
}

// The connection panel: the network and node selectors, or the connected card while the
// connection is up (and held until the button has settled after leaving it), the connect button
// floating 80 px above the bottom, and a 32 px banner across the top while reconnecting or
// unhealthy.
class CommonConnectionWidget : public doro::BaseView<CommonConnectionController> {
    Q_OBJECT
public:
    using Network = NetworkInfo;
    using Node = ServiceNodeInfo;
    using NetworkField = doro::CustomDropdownMDropdownField<Network>;
    using NodeField = doro::CustomDropdownMDropdownField<Node>;

    static constexpr int kMaxContentWidth = 420;
    static constexpr int kBannerHeight = 32;
    static constexpr int kButtonBottom = 80;
    static constexpr qint64 kReleasePollMs = 16;

    CommonConnectionWidget(ConnectionPanelPorts ports, QMargins margins = {24, 16, 24, 24},
                           CommonConnectionConfig config = {}, QWidget* parent = nullptr);
    ~CommonConnectionWidget() override;

    AnimatedVPNButton* button() const { return button_; }
    // Defined in the source file, because turning the QPointer into a pointer needs the full
    // ConnectedCard type.
    ConnectedCard* card() const;
    NetworkField* networkField() const { return networkField_; }
    NodeField* nodeField() const { return nodeField_; }
    QWidget* selectors() const { return selectors_; }
    // Null while neither banner is showing.
    QWidget* banner() const;
    bool holdConnectedCard() const { return holdConnectedCard_; }
    bool isReleasePolling() const;
    // Whether a tap may act now; computed from the VPN controller on each call, not stored.
    bool buttonEnabled() const;

protected:
    std::shared_ptr<CommonConnectionController> createController() override;
    void initState() override;
    void disposeState() override;
    void rebuild() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onVpnDisplayStateChanged(VpnDisplayState state);
    void waitButtonStoppedThenReleaseCard();
    void cancelReleaseTimer();
    void buildDropdownMenuColumn();
    void updateButton();
    void updateBanner();
    void layoutLayers();
    void onDisabledTap();

    ConnectionPanelPorts ports_;
    QMargins margins_;
    CommonConnectionConfig config_;
    QWidget* content_ = nullptr;
    QWidget* selectors_ = nullptr;
    NetworkField* networkField_ = nullptr;
    NodeField* nodeField_ = nullptr;
    // The selector boxes' shadows.
    QObject* networkShadow_ = nullptr;
    QObject* nodeShadow_ = nullptr;
    // Null whenever the selectors are shown; a new card is made for each spell of showing it.
    QPointer<ConnectedCard> card_;
    AnimatedVPNButton* button_ = nullptr;
    ReconnectWidget* reconnectBanner_ = nullptr;
    ConnectionUnhealthyWidget* unhealthyBanner_ = nullptr;
    // Empty until initState(), which counts as not connected.
    std::optional<VpnDisplayState> previousDisplayState_;
    // Set on leaving the connected-like states; cleared when the button has settled or the
    // connection returns.
    bool holdConnectedCard_ = false;
    // Non-null only while a release poll exists; cancelReleaseTimer() resets it.
    kit::Timer* releaseTimer_ = nullptr;
    kit::Subscriptions subs_;
};
