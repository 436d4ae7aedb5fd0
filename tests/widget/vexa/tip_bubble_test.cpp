/*
 * Checks the tip bubble at three levels: free functions that break text and compute positions, a
 * bubble built by itself, and a host that puts a bubble on a window's overlay layer. The host
 * tests build real widgets and compare the result of show, the host's isShown and the layer's tip,
 * because host and layer must agree on whether a bubble is up.
 */
#include "vexa_components/vexa/core/tip_bubble.h"
#include "kit/overlay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace vexa;

TEST(TipBubble, BreaksBetweenCharactersButNotInsideSurrogatePairs) {
    const QString face = QString::fromUcs4(U"\U0001F600");
    EXPECT_EQ(breakAnywhere(QString()), QString());
    EXPECT_EQ(breakAnywhere(QStringLiteral("a")), QStringLiteral("a"));
    // The emoji is two UTF-16 units, so a break after each unit would split it. Breaks are
    // expected after "a" and "b", with none at the end.
    EXPECT_EQ(breakAnywhere(QStringLiteral("ab") + face), QStringLiteral("a\u200Bb\u200B") + face);
}

TEST(TipBubble, PlacementClamps) {
    struct Case {
        double anchorLeft, width, screen, expected;
    } lefts[] = {
        {20, 300, 384, 20},   // fits
        {200, 300, 384, 84},  // pushed back inside the screen
        {-10, 300, 384, 0},   // never left of the screen
        {30, 500, 384, 0},    // wider than the screen: starts at its left edge
    };
    for (const Case& c : lefts) EXPECT_EQ(tipLeft(c.anchorLeft, c.width, c.screen), c.expected) << c.anchorLeft;

    // The centred offset is 150 less 7. The other two stop at the limits, 8 and 300 - 22 = 278.
    EXPECT_EQ(tipArrowOffset(150, 0, 300), 143);  // under the text's centre
    EXPECT_EQ(tipArrowOffset(5, 0, 300), 8);      // far left
    EXPECT_EQ(tipArrowOffset(299, 0, 300), 278);  // far right: width - 22
    // A bubble too narrow for the margins keeps the arrow inside it.
    for (double w : {0.0, 6.0, 20.0}) {
        // At width 20 the right limit, 20 - 22 = -2, lies below the left limit of 8, so the two
        // cross.
        const double o = tipArrowOffset(100, 0, w);
        EXPECT_GE(o, 0);
        EXPECT_LE(o, std::max(0.0, w - TipBubble::kArrowWidth));
    }
}

TEST(TipBubble, LongTextStopsAtFiveLines) {
    TipBubble bubble(QString(400, QLatin1Char('x')), 200, 20, true, QStringLiteral("t"));
    EXPECT_EQ(bubble.lineCount(), TipBubble::kMaxLines);
    EXPECT_EQ(bubble.findChild<QWidget*>(QStringLiteral("t-tip-arrow"))->y(), 0);
    EXPECT_EQ(bubble.findChild<QWidget*>(QStringLiteral("t-tip-bubble"))->y(), int(TipBubble::kArrowHeight));
    EXPECT_TRUE(bubble.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(TipBubble, HostShowsOnTheWindowsOverlayAndGoesOnScrollHideAndDisposal) {
    QWidget window;
    window.resize(300, 300);
    auto* outer = new QVBoxLayout(&window);
    auto* area = new QScrollArea(&window);
    outer->addWidget(area);
    auto* content = new QWidget;
    // Taller than the window, which gives the scroll bar a range. Without one, setValue(40) would
    // be clamped and nothing would scroll.
    content->setMinimumHeight(1000);
    auto* label = new QLabel(QStringLiteral("text"), content);
    area->setWidget(content);
    auto* layer = new kit::OverlayLayer(&window);
    window.show();
    QApplication::processEvents();

    auto host = std::make_unique<TipBubbleHost>(label);
    ASSERT_TRUE(
        host->show(new TipBubble(QStringLiteral("whole"), 120, 8, true, QStringLiteral("t")), QRectF(10, 20, 120, 0)));
    EXPECT_TRUE(host->isShown());
    EXPECT_EQ(layer->tip()->geometry().topLeft(), QPoint(10, 20));
    EXPECT_EQ(layer->tip()->width(), 120);
    // A second bubble is refused while one shows.
    EXPECT_FALSE(host->show(new TipBubble(QStringLiteral("x"), 50, 8, true, QStringLiteral("t")), QRectF()));

    area->verticalScrollBar()->setValue(40);
    EXPECT_FALSE(host->isShown());
    EXPECT_EQ(layer->tip(), nullptr);

    // Succeeds only if the scroll released the host, since a host still showing refuses a bubble.
    ASSERT_TRUE(host->show(new TipBubble(QStringLiteral("whole"), 120, 8, true, QStringLiteral("t")), QRectF()));
    host->hide();
    EXPECT_EQ(layer->tip(), nullptr);

    ASSERT_TRUE(host->show(new TipBubble(QStringLiteral("whole"), 120, 8, true, QStringLiteral("t")), QRectF()));
    // The layer outlives the host here, so destroying the host must also take its bubble off the
    // layer.
    host.reset();
    EXPECT_EQ(layer->tip(), nullptr);
}

TEST(TipBubble, NoOverlayNoBubble) {
    QWidget window;
    auto* label = new QLabel(QStringLiteral("text"), &window);
    TipBubbleHost host(label);
    EXPECT_FALSE(host.show(new TipBubble(QStringLiteral("whole"), 120, 8, true, QStringLiteral("t")), QRectF()));
    EXPECT_FALSE(host.isShown());
}
