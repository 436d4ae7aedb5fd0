#include "shared/base/ui_action_bus.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using doro::UiActionBus;
using doro::UiActionType;

TEST(UiActionBus, HandlersRunInFirstSubscriptionOrderAndReplaceByOwner) {
    UiActionBus bus;
    QStringList calls;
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
        return false;
    });
    bus.emitAction(UiActionType::commonNavigate, "x");
    bus.intercept(UiActionType::commonNavigate, [&](const QVariant& d1, auto&&...) {
        calls << "second " + d1.toString();
        return true;
    });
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
    EXPECT_EQ(early, 1);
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
    EXPECT_EQ(doro::commonDialogLevelFrom(3), std::nullopt);
}

}  // namespace
