#pragma once

#include "doro/pages/desktop_shell_base_view.h"
#include "shared/base/base_controller.h"
#include "shared/modules/mfa_forced/forced_mfa_mode.h"

#include "kit/navigator.h"

#include <QPointer>
#include <QVariant>

namespace doro {

class CommonLoginWidget;

// The route argument's mode; `verify` for anything that is not a ForcedMfaMode.
ForcedMfaMode forcedMfaModeFromArgument(const QVariant& argument);

class DesktopSplashPage : public DesktopShellBaseView<CommonEmptyController> {
    Q_OBJECT
public:
    explicit DesktopSplashPage(QWidget* parent = nullptr);
    QColor getBackGroundColor() const override;

protected:
    std::shared_ptr<CommonEmptyController> createController() override {
        return std::make_shared<CommonEmptyController>();
    }
    QWidget* getChild() override;
};

// The sign-in screen, at most 310 wide and centred; back is refused while the screen has a step
// of its own to leave (the code screen, MFA, recovery).
class DesktopLoginPage : public DesktopShellBaseView<CommonEmptyController>, public kit::PopGuard {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 310;
    explicit DesktopLoginPage(QWidget* parent = nullptr);
    QColor getBackGroundColor() const override;
    bool canPop() const override;
    CommonLoginWidget* loginWidget() const;

protected:
    std::shared_ptr<CommonEmptyController> createController() override {
        return std::make_shared<CommonEmptyController>();
    }
    QWidget* getChild() override;

private:
    QPointer<CommonLoginWidget> login_;
};

// Leaving by back navigation is refused; on completion the route stack becomes "/home".
class DesktopForcedMfaPage : public DesktopShellBaseView<CommonEmptyController>, public kit::PopGuard {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 340;
    explicit DesktopForcedMfaPage(const QVariant& argument, QWidget* parent = nullptr);
    QColor getBackGroundColor() const override;
    bool canPop() const override { return false; }
    ForcedMfaMode mode() const { return mode_; }
    // The forced setup or verification finished and the new tokens are stored.
    void onDone();

protected:
    std::shared_ptr<CommonEmptyController> createController() override {
        return std::make_shared<CommonEmptyController>();
    }
    QWidget* getChild() override;

private:
    ForcedMfaMode mode_;
};

class DesktopConfigManagerPage : public DesktopShellBaseView<CommonEmptyController> {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 350;
    explicit DesktopConfigManagerPage(QWidget* parent = nullptr);
    QColor getBackGroundColor() const override;

protected:
    std::shared_ptr<CommonEmptyController> createController() override {
        return std::make_shared<CommonEmptyController>();
    }
    QWidget* getChild() override;
};

}  // namespace doro
