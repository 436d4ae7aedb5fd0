#include "kit/reactive.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QString>

#include <memory>

namespace {

TEST(Rx, NotifiesOnlyOnChange) {
    kit::Rx<int> value{1};
    QList<int> seen;
    kit::Subscription s = value.listen([&](const int& v) { seen << v; });
    value.set(1);
    value.set(2);
    value = 2;
    value = 3;
    value.refresh();
    EXPECT_EQ(seen, (QList<int>{2, 3, 3}));
    s.cancel();
    value.set(4);
    EXPECT_EQ(seen.size(), 3);
    EXPECT_EQ(value(), 4);
}

TEST(Rx, ContextBoundListenerEndsWithItsContext) {
    kit::Rx<QString> value;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    value.listen(context.get(), [&](const QString&) { ++calls; });
    value.set("a");
    context.reset();
    value.set("b");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(value.listenerCount(), 0);
}

TEST(Rx, ListenerCancelledDuringDeliveryIsNotCalled) {
    kit::Rx<int> value;
    kit::Subscription second;
    int secondCalls = 0;
    kit::Subscription first = value.listen([&](const int&) { second.cancel(); });
    second = value.listen([&](const int&) { ++secondCalls; });
    value.set(1);
    EXPECT_EQ(secondCalls, 0);
}

TEST(Rx, SubscriptionsCancelTogether) {
    kit::Rx<int> value;
    int calls = 0;
    {
        kit::Subscriptions subs;
        subs += value.listen([&](const int&) { ++calls; });
        subs += value.listen([&](const int&) { ++calls; });
        value.set(1);
    }
    value.set(2);
    EXPECT_EQ(calls, 2);
}

TEST(RxList, MutationsNotifyAndAssignOnlyWhenDifferent) {
    kit::RxList<QString> list;
    int calls = 0;
    kit::Subscription s = list.listen([&](const QList<QString>&) { ++calls; });
    list.append("a");
    list.assign({"a"});
    list.assign({"a", "b"});
    list.removeAll("zzz");
    list.removeAll("a");
    list.clear();
    list.clear();
    EXPECT_EQ(calls, 4);
    EXPECT_TRUE(list.isEmpty());
}

}  // namespace
