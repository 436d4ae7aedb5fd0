#pragma once

#include "doro/pages/desktop_shell_base_view.h"
#include "doro/pages/home_services.h"
#include "shared/base/base_controller.h"

#include <QPointer>

#include <functional>
#include <optional>

namespace doro {

class CommonHomeNavBar;

// The home page's controller: runs the signed-in start flow once, when the page is first ready.
class DesktopHomeController : public BaseController {
    Q_OBJECT
public:
    explicit DesktopHomeController(HomeServices services) : services_(services) {}

    // The first-frame hook; the start flow runs at the first call only and is not awaited.
    void onReady();
    bool started() const { return started_; }

    // The start flow itself: restore (awaited), tray signed in, user info and version check
    // (each started, not awaited).
    QCoro::Task<> runStartFlow();

protected:
    void init() override {}
    void close() override {}

private:
    HomeServices services_;
    bool started_ = false;
};

// What the side panel shows.
struct DesktopHomePageState {
    std::optional<int> selectedIndex;
    bool showChoosePlan = false;
    bool showAccountSecurity = false;
    bool showFeedback = false;
    // The feedback panel's leave check, registered by the panel.
    std::function<QCoro::Task<bool>()> feedbackCanExit;
};

// "/home": the rail, the 256-pixel side panel while a destination is chosen, and the connection
// panel filling the rest; the window is wide while the side panel shows. Receives the tray clicks
// that the tray glue forwards.
class DesktopHomePage : public DesktopShellBaseView<DesktopHomeController>, public TrayMenuClickHandler {
    Q_OBJECT
public:
    static constexpr int kSidePanelWidth = 256;

    explicit DesktopHomePage(HomeServices services, QWidget* parent = nullptr);
    ~DesktopHomePage() override;

    QColor getBackGroundColor() const override { return QColor::fromRgba(0xFFF1F6FB); }
    const DesktopHomePageState& state() const { return state_; }
    CommonHomeNavBar* rail() const { return rail_; }
    QWidget* sidePanel() const { return sidePanel_; }

    QCoro::Task<bool> canLeaveFeedbackPanel();
    QCoro::Task<> onNavItemSelected(int index);
    QCoro::Task<> togglePanel();
    QCoro::Task<> closePanel();
    QCoro::Task<> openPanelFromTray(int index);
    QCoro::Task<> openAccountSecurityFromTray();
    void handleShowChoosePlan();
    // The sub-views the embedded screens ask for.
    void setShowAccountSecurity(bool on);
    void setShowFeedback(bool on);
    void setShowChoosePlan(bool on);
    void setFeedbackCanExit(std::function<QCoro::Task<bool>()> check) { state_.feedbackCanExit = std::move(check); }

    QCoro::Task<> onTrayMenuItemClick(QString key) override;

signals:
    // The embedded screens alive now reload their data for the newly chosen destination.
    void panelRefreshRequested(int index);
    void stateChanged();

protected:
    std::shared_ptr<DesktopHomeController> createController() override {
        return std::make_shared<DesktopHomeController>(services_);
    }
    QWidget* getChild() override;
    void initState() override;
    void disposeState() override;
    void rebuild() override;

private:
    void refreshOnPanelChange(int index);
    void clearSubViews();
    QCoro::Task<> toggleConnectionFromTray();

    HomeServices services_;
    DesktopHomePageState state_;
    CommonHomeNavBar* rail_ = nullptr;
    QWidget* sidePanel_ = nullptr;
    QWidget* connectionPanel_ = nullptr;
};

}  // namespace doro
