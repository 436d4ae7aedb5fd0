/*
 * Checks a kit::OverlayLayer on a small visible host: dialogs, the loading widget, toasts and
 * tips. showDialog() returns a task that ends with the value passed to closeDialog(), or with an
 * invalid QVariant when the dialog is dismissed or its layer is destroyed. The toast test puts a
 * FakeClock in force, so that time passes by advance() and not by waiting.
 */
#include "kit/overlay.h"
#include "kit/clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

kit::DialogOptions options(bool dismissible, QString name = {}) {
    kit::DialogOptions o;
    o.barrierDismissible = dismissible;
    o.name = std::move(name);
    return o;
}

class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(384, 732);
        host.show();
    }
    QWidget host;
    // Made with host as its parent and not deleted here: it goes when host is destroyed.
    kit::OverlayLayer* layer = new kit::OverlayLayer(&host);
};

TEST_F(OverlayTest, AwaitedDialogCompletesWithTheResultItIsClosedWith) {
    auto* content = new QWidget;
    auto* ok = new QPushButton("OK", content);
    // The button is passed, not the dialog, so the layer has to work out which dialog contains it.
    QObject::connect(ok, &QPushButton::clicked, [this, ok] { layer->closeDialog(ok, true); });
    auto task = layer->showDialog(content, options(false));
    EXPECT_TRUE(layer->isDialogOpen());
    EXPECT_TRUE(layer->isVisible());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(QCoro::waitFor(task), QVariant(true));
    EXPECT_FALSE(layer->isDialogOpen());
}

TEST_F(OverlayTest, BarrierClickDismissesOnlyWhenAllowed) {
    auto keep = layer->showDialog(new QLabel("keep"), options(false, "barrier.keep"));
    // The name given in the options ends up as the barrier's object name, which is how the test
    // reaches it.
    auto* barrier = host.findChild<QWidget*>("barrier.keep");
    ASSERT_NE(barrier, nullptr);
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(layer->dialogCount(), 1);

    auto go = layer->showDialog(new QLabel("go"), options(true, "barrier.go"));
    QTest::mouseClick(host.findChild<QWidget*>("barrier.go"), Qt::LeftButton, {}, QPoint(2, 2));
    // Two dialogs were open and the click closed the dismissible one, so the count of 1 is "keep",
    // still waiting for its own result.
    EXPECT_EQ(layer->dialogCount(), 1);
    EXPECT_FALSE(QCoro::waitFor(go).isValid());
    layer->closeTopDialog();
    EXPECT_FALSE(QCoro::waitFor(keep).isValid());
}

TEST_F(OverlayTest, CloseTopClosesTheNewestAndAwaitersHearWhenTheLayerGoes) {
    layer->openDialog(new QLabel("first"));
    auto* second = new QLabel("second");
    layer->openDialog(second);
    EXPECT_EQ(layer->topDialogContent(), second);
    EXPECT_TRUE(layer->closeTopDialog());
    EXPECT_EQ(layer->dialogCount(), 1);

    // This host is held by a unique_ptr so that it can be destroyed while its dialog is still
    // awaited. The task must then complete with an invalid value and not wait for ever.
    auto otherHost = std::make_unique<QWidget>();
    auto* otherLayer = new kit::OverlayLayer(otherHost.get());
    auto pending = otherLayer->showDialog(new QLabel("pending"));
    otherHost.reset();
    EXPECT_FALSE(QCoro::waitFor(pending).isValid());
}

TEST_F(OverlayTest, LoadingIsShownOnceAndLetsClicksThroughWhenGone) {
    EXPECT_TRUE(layer->showLoading(new QLabel("loading")));
    // A second request is refused while the first is showing, and false tells the caller so;
    // hideLoading() likewise returns false when there is nothing to hide.
    EXPECT_FALSE(layer->showLoading(new QLabel("again")));
    EXPECT_FALSE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(layer->hideLoading());
    EXPECT_FALSE(layer->hideLoading());
    EXPECT_FALSE(layer->isVisible());
}

TEST_F(OverlayTest, ToastGoesAfterItsDurationOnTheClock) {
    kit::FakeClock clock;
    kit::Clock::setInstance(&clock);
    QPointer<QWidget> toast = new QLabel("saved");
    layer->showToast(toast, 2000);
    EXPECT_EQ(layer->toast(), toast);
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));  // toasts never block
    // 1999 ms in, the toast is still up; the one further millisecond makes 2000, and it goes
    // exactly then.
    clock.advance(1999);
    EXPECT_EQ(layer->toast(), toast);
    clock.advance(1);
    EXPECT_EQ(layer->toast(), nullptr);
    // The clock is a local, so it has to be withdrawn before the test returns.
    kit::Clock::setInstance(nullptr);
}

TEST_F(OverlayTest, TipSitsBelowItsAnchorAndGoesWithIt) {
    auto anchor = std::make_unique<QPushButton>("anchor", &host);
    anchor->setGeometry(100, 100, 80, 30);
    anchor->show();
    layer->showTip(new QLabel("tip"), anchor.get());
    ASSERT_NE(layer->tip(), nullptr);
    // The anchor starts at y 100 and is 30 high, so its lower edge is at 130.
    EXPECT_GE(layer->tip()->y(), 130);
    anchor.reset();
    EXPECT_EQ(layer->tip(), nullptr);
}

}  // namespace
