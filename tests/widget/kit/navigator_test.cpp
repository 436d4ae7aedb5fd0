/*
 * Drives a kit::Navigator over a bare QStackedWidget and checks pushing, going back, replacing the
 * whole history, unknown routes and page wrapping. The routes build Page labels that log their
 * mount and dispose calls to one global list, while a Recorder registered as observer logs the
 * route events. A test can thus compare what the pages went through with what the observer was
 * told. The fixture empties the list and registers the routes before each test.
 */
#include "kit/navigator.h"
#include "kit/mountable.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>

namespace {

// Global so that entries outlive the pages that wrote them.
QStringList g_life;

class Page : public QLabel, public kit::Mountable {
public:
    // The base is initialised before the members, so QLabel has read the name before it is moved
    // into name_.
    Page(QString name, QVariant arg) : QLabel(name), name_(std::move(name)), arg(std::move(arg)) {
        setObjectName(name_);
    }
    void mount() override {
        mounted_ = true;
        g_life << "mount " + name_;
    }
    void dispose() override {
        mounted_ = false;
        g_life << "dispose " + name_;
    }
    bool mounted() const override { return mounted_; }
    QString name_;
    QVariant arg;
    bool mounted_ = false;
};

class Recorder : public kit::RouteObserver {
public:
    // p is null when no route lies beneath, which is logged as a dash: the first push of /a gives
    // "push /a over -".
    void didPush(const kit::RouteInfo& r, const kit::RouteInfo* p) override {
        events << "push " + r.name + " over " + (p ? p->name : "-");
    }
    void didPop(const kit::RouteInfo& r, const kit::RouteInfo* p) override {
        events << "pop " + r.name + " to " + (p ? p->name : "-");
    }
    void didRemove(const kit::RouteInfo& r, const kit::RouteInfo*) override { events << "remove " + r.name; }
    QStringList events;
};

class NavigatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_life.clear();
        // The outer lambda fixes the page's name; the inner one is the builder the navigator calls
        // with the push argument, so two pushes of one route give two separate pages.
        auto factory = [](QString name) {
            return [name](const QVariant& arg) -> QWidget* { return new Page(name, arg); };
        };
        nav.setRoutes({{"/a", factory("a")},
                       {"/b", factory("b")},
                       {"/home", factory("home")},
                       {"/quiet", factory("quiet"), kit::Transition::None}});
        nav.addObserver(&recorder);
    }
    // Declared before nav, which holds its address, so that the stack is destroyed after the
    // navigator.
    QStackedWidget stack;
    kit::Navigator nav{&stack};
    Recorder recorder;
};

TEST_F(NavigatorTest, PushShowsAndMountsWithItsArgument) {
    auto* a = dynamic_cast<Page*>(nav.push("/a"));
    auto* b = dynamic_cast<Page*>(nav.push("/b", 5));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(stack.currentWidget(), b);
    EXPECT_EQ(b->arg, QVariant(5));
    EXPECT_EQ(nav.currentRoute(), "/b");
    EXPECT_EQ(nav.previousRoute(), "/a");
    EXPECT_EQ(nav.currentArguments(), QVariant(5));
    EXPECT_EQ(g_life, (QStringList{"mount a", "mount b"}));
    EXPECT_EQ(recorder.events, (QStringList{"push /a over -", "push /b over /a"}));
}

TEST_F(NavigatorTest, BackDisposesTheTopAndNeverPopsTheLast) {
    nav.push("/a");
    QPointer<QWidget> b = nav.push("/b");
    EXPECT_TRUE(nav.back());
    EXPECT_EQ(nav.currentRoute(), "/a");
    // With one route left, back() returns false and leaves the page alone, which is why the last
    // life entry is still that of b.
    EXPECT_FALSE(nav.back());
    EXPECT_EQ(g_life.last(), "dispose b");
    // A deleteLater() waits for an event loop and none runs here, so pending deletions are
    // delivered by hand before the QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(recorder.events.last(), "pop /b to /a");
}

TEST_F(NavigatorTest, OffAllLeavesOnePage) {
    nav.push("/a");
    nav.push("/b");
    nav.offAll("/home");
    EXPECT_EQ(nav.routeNames(), QStringList{"/home"});
    EXPECT_EQ(nav.depth(), 1);
    // Checked without running any events, so the old pages must have left the stack by the time
    // offAll() returns.
    EXPECT_EQ(stack.count(), 1);
    EXPECT_TRUE(g_life.contains("dispose a") && g_life.contains("dispose b"));
}

TEST_F(NavigatorTest, UnknownRouteChangesNothing) {
    nav.push("/a");
    EXPECT_EQ(nav.push("/missing"), nullptr);
    // The route has to be looked up before the history is cleared, or /a would be lost to a name
    // that does not exist.
    EXPECT_EQ(nav.offAll("/missing"), nullptr);
    EXPECT_EQ(nav.routeNames(), QStringList{"/a"});
}

TEST_F(NavigatorTest, WrapperHoldsThePageAndTransitionsAreKept) {
    nav.setPageWrapper([](QWidget* page) {
        auto* frame = new QWidget;
        frame->setObjectName("frame");
        // The frame takes over the page and goes into the stack in its place, yet push() and
        // currentPage() must still give the inner page.
        page->setParent(frame);
        return frame;
    });
    QWidget* page = nav.push("/quiet");
    EXPECT_EQ(stack.currentWidget()->objectName(), "frame");
    EXPECT_EQ(nav.currentPage(), page);
    EXPECT_EQ(nav.transitionOf("/quiet"), kit::Transition::None);
    EXPECT_EQ(nav.transitionOf("/a"), kit::Transition::Default);
}

}  // namespace
