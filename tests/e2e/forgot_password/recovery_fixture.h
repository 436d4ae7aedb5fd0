/*
 * Puts a recovery controller under test conditions: time moves by hand, and UI actions and the
 * closed and done callbacks are recorded. A test builds its options with inputs(), hands them to
 * start(), then drives the returned controller through await(), which blocks until the coroutine
 * ends. Results are read back from the recorded actions, the two counters and the manager's call
 * log.
 */
#pragma once

#include "login_fixture.h"

#include "shared/common/auth/countdown_timer_manager.h"
#include "shared/modules/forgot_password/common_forgot_password_controller.h"

#include "kit/clock.h"

#include <memory>

namespace recoverytest {

using namespace logintest;
using doro::CommonForgotPasswordController;
using doro::ForgotPasswordStep;

// A recovery controller over the real login service and the demo manager, on a fake clock,
// recording its UI actions and how often it closed or finished.
class RecoveryFixture : public LoginFixture {
protected:
    void SetUp() override {
        LoginFixture::SetUp();
        kit::Clock::setInstance(&clock);
    }
    // The controller closes while the fake clock is still installed, because its countdowns run on
    // that clock; the base fixture goes last.
    void TearDown() override {
        if (recovery) recovery->onClose();
        recovery.reset();
        kit::Clock::setInstance(nullptr);
        LoginFixture::TearDown();
    }

    // The callbacks count into the fixture, so closed and done add up over several controllers in
    // one test unless the test sets them back.
    CommonForgotPasswordController::Inputs inputs(std::optional<doro::PasswordFlowSession> session = std::nullopt,
                                                  std::optional<doro::ForgotPasswordPrefillData> prefill = std::nullopt,
                                                  bool showSuccess = true) {
        CommonForgotPasswordController::Inputs in;
        in.initialSession = std::move(session);
        in.prefill = std::move(prefill);
        in.showSuccessStep = showSuccess;
        in.onClosed = [this] { ++closed; };
        in.onDone = [this] { ++done; };
        return in;
    }

    // Starts a controller as its view would.
    CommonForgotPasswordController& start(CommonForgotPasswordController::Inputs in) {
        // Drops the fixture's hold on the previous controller, so a reference from an earlier
        // start() must not be used afterwards.
        recovery = std::make_shared<CommonForgotPasswordController>(*login, std::move(in), &language);
        recoveryActions.clear();
        for (UiActionType type : {UiActionType::commonLoading, UiActionType::commonShowToast})
            recovery->uiActionBus.on(
                type,
                [this, type](const QVariant& a, const QVariant& b, const QVariant& c) {
                    recoveryActions.append({type, a, b, c});
                },
                this);
        // Runs after the handlers are registered, since a ready session with one channel sends its
        // code from here.
        recovery->onInit();
        return *recovery;
    }

    template <class Task>
    void await(Task task) {
        QCoro::waitFor(std::move(task));
    }

    // Error toasts of the recovery controller (data2 true), in order.
    QStringList errorToasts() const {
        QStringList out;
        for (const Action& a : recoveryActions)
            if (a.type == UiActionType::commonShowToast && a.data2.toBool()) out << a.data1.toString();
        return out;
    }
    QStringList infoToasts() const {
        QStringList out;
        for (const Action& a : recoveryActions)
            if (a.type == UiActionType::commonShowToast && !a.data2.toBool()) out << a.data1.toString();
        return out;
    }
    // Reads the manager's log, which start() does not clear: the list covers the sends of the
    // whole test.
    QList<qint64> sentMethods() const {
        QList<qint64> out;
        for (const auto& call : manager->calls("AuthPasswordFlowSendCode"))
            out << dynamic_cast<const pb::Auth::PasswordFlowSendCodeReq&>(*call.requests.at(0)).method();
        return out;
    }

    kit::FakeClock clock;
    std::shared_ptr<CommonForgotPasswordController> recovery;
    QList<Action> recoveryActions;
    int closed = 0;
    int done = 0;
};

}  // namespace recoverytest
