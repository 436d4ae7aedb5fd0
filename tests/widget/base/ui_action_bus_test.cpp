/*
 * Checks how actions travel through the bus from emitAction() to an optional interceptor and on to
 * the handlers, and how text becomes dialog types and levels. The tests give each bus small
 * lambdas that write to a list or a counter, then compare what ran and in which order. An action
 * type has one interceptor at a time, and a handler is identified by the address of its owner, so
 * subscribing again with the same owner replaces it. The last test installs a process-wide error
 * handler and takes it out again at the end.
 */
#include "shared/base/ui_action_bus.h"

#include "kit/error_hook.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <stdexcept>

namespace {

using doro::UiActionBus;
using doro::UiActionType;

TEST(UiActionBus, HandlersRunInFirstSubscriptionOrderAndReplaceByOwner) {
    UiActionBus bus;
    QStringList calls;
    // Both hold 0 on purpose: only their addresses tell the owners apart, so the values never
    // matter.
    const int ownerA = 0, ownerB = 0;
    auto firstA = bus.on(
        UiActionType::commonSetState, [&](auto&&...) { calls << "a1"; }, &ownerA);
    bus.on(
        UiActionType::commonSetState, [&](auto&&...) { calls << "b"; }, &ownerB);
    bus.on(
        UiActionType::commonSetState, [&](auto&&...) { calls << "a2"; }, &ownerA);  // replaces a1, keeps its place
    bus.emitAction(UiActionType::commonSetState);
    EXPECT_EQ(calls, (QStringList{"a2", "b"}));
    firstA.cancel();  // stale: the newer entry of ownerA stays
    calls.clear();
    bus.emitAction(UiActionType::commonSetState);
    EXPECT_EQ(calls, (QStringList{"a2", "b"}));
}

TEST(UiActionBus, InterceptorConsumesOrPassesAndStaleCancelKeepsTheNewer) {
    UiActionBus bus;
    QStringList calls;
    const int owner = 0;
    bus.on(
        UiActionType::commonNavigate, [&](const QVariant& d1, auto&&...) { calls << "handler " + d1.toString(); },
        &owner);
    auto first = bus.intercept(UiActionType::commonNavigate, [&](const QVariant& d1, auto&&...) {
        calls << "first " + d1.toString();
        // False passes the action on, so "first x" is followed by "handler x".
        return false;
    });
    bus.emitAction(UiActionType::commonNavigate, "x");
    // Takes the place of the first interceptor. It returns true, which consumes the action, so the
    // handler never sees "y".
    bus.intercept(UiActionType::commonNavigate, [&](const QVariant& d1, auto&&...) {
        calls << "second " + d1.toString();
        return true;
    });
    // This handle belongs to the replaced interceptor, so cancelling it must leave the second one
    // in place.
    first.cancel();
    bus.emitAction(UiActionType::commonNavigate, "y");
    EXPECT_EQ(calls, (QStringList{"first x", "handler x", "second y"}));
    bus.removeInterceptor(UiActionType::commonNavigate);
    EXPECT_FALSE(bus.hasInterceptor(UiActionType::commonNavigate));
}

TEST(UiActionBus, SnapshotDeliveryAndCloseLeavesNobody) {
    UiActionBus bus;
    int late = 0, early = 0;
    const int a = 0, b = 0;
    // Lives outside the handler so that it can still be cancelled after the bus has closed.
    doro::UiActionSubscription lateSub;
    bus.on(
        UiActionType::commonLoading,
        [&](auto&&...) {
            ++early;
            lateSub = bus.on(
                UiActionType::commonLoading, [&](auto&&...) { ++late; }, &b);
        },
        &a);
    bus.emitAction(UiActionType::commonLoading);
    EXPECT_EQ(late, 0);  // added during delivery: not in this one
    bus.close();
    bus.emitAction(UiActionType::commonLoading);
    // Still 1, because the emit after close() reached nobody.
    EXPECT_EQ(early, 1);
    // Cancelling after close(), and then once more, has to be harmless.
    lateSub.cancel();
    lateSub.cancel();
    EXPECT_EQ(bus.handlerCount(UiActionType::commonLoading), 0);
}

TEST(CommonShowDialogType, FromTextForm) {
    using doro::CommonShowDialogType;
    EXPECT_EQ(doro::commonShowDialogTypeFrom("warning"), CommonShowDialogType::warning);
    EXPECT_EQ(doro::commonShowDialogTypeFrom("deleteAccount"), CommonShowDialogType::deleteAccount);
    EXPECT_EQ(doro::commonShowDialogTypeFrom(""), std::nullopt);
    EXPECT_EQ(doro::commonShowDialogTypeFrom(QVariant()), std::nullopt);
    EXPECT_EQ(doro::commonShowDialogTypeFrom("confirm"), std::nullopt);
    EXPECT_EQ(doro::commonDialogLevelFrom("error"), doro::CommonDialogLevel::error);
    // A number is not taken as an enum index; only the text form converts.
    EXPECT_EQ(doro::commonDialogLevelFrom(3), std::nullopt);
}

// Error hook ----------------------------------------------------------------------------------

class RecordingHandler : public kit::ErrorHandler {
public:
    void handle(const kit::ErrorReport& report) override { reports.append(report); }
    QList<kit::ErrorReport> reports;
};

TEST(UiActionBus, AThrowingHandlerGoesToTheErrorHookAndTheOthersStillRun) {
    auto handler = std::make_shared<RecordingHandler>();
    kit::setErrorHandler(handler);
    UiActionBus bus;
    const char a = 0, b = 0;
    int ran = 0;
    auto s1 = bus.on(
        UiActionType::commonShowToast,
        [](const QVariant&, const QVariant&, const QVariant&) {
            throw std::runtime_error("Null check operator used on a null value");
        },
        &a);
    auto s2 = bus.on(
        UiActionType::commonShowToast, [&](const QVariant&, const QVariant&, const QVariant&) { ++ran; }, &b);
    bus.emitAction(UiActionType::commonShowToast, QStringLiteral("x"));
    EXPECT_EQ(ran, 1);
    // Stops the test here if no report came, since the next lines read the first one.
    ASSERT_EQ(handler->reports.size(), 1);
    EXPECT_EQ(handler->reports[0].exception, "Null check operator used on a null value");
    // The prefix tells a reader of the report that the exception came out of an action handler.
    EXPECT_TRUE(handler->reports[0].context.startsWith(QStringLiteral("ui action ")));
    kit::setErrorHandler(nullptr);
}

}  // namespace
