// The toast, the loading overlay and the dialog family in a real window's overlay layer, driven
// with Qt Test events on the kit's FakeClock; the gallery renders every entry in zh and en.
#include "shared/common/debug/dialog_gallery_page.h"
#include "shared/common/i18n/languages.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/common_dialog.h"
#include "shared/common/widgets/confirm_dialog.h"
#include "shared/common/widgets/device_dialogs.h"
#include "shared/common/widgets/dialog_parts.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/common/widgets/feedback_toast.h"
#include "shared/common/widgets/notice_dialogs.h"
#include "shared/common/widgets/small_elements.h"
#include "shared/common/widgets/ui/app_common_ui.h"

#include "vexa_components/components/m_button/m_button.h"
#include "vexa_components/components/m_button/m_button_item.h"
#include "vexa_components/vexa/core/text_editing_controller.h"
#include "vexa_export/components/m_button/m_button_vexa.h"
#include "vexa_export/components/m_modal/m_modal_vexa.h"
#include "vexa_export/theme/app_theme.h"

#include "common_ui_support.h"
#include "kit/async.h"
#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace doro;

using namespace common_ui_test;

namespace {

// Fixture for widgets that live in an overlay layer over a real 384x732 window. A test opens
// something through its public entry point, calls settle() so posted events run, moves the fake
// clock when time matters, and then looks at the layer or searches the window by object name.
// Calls that return a task are usually kept unfinished while the test clicks, and awaited after
// the close to read the result. The clock and the current layer are process-wide instances, so
// SetUp installs them anew for each test.
class CommonUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Clock::setInstance(&clock);
        kit::Translations& t = kit::Translations::instance();
        t.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
        t.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
        // Texts are compared in Chinese, for example the "验证码: 482913" label, so the locale is
        // fixed here instead of coming from the machine.
        t.setLocale(QLocale(QLocale::Chinese, QLocale::China));
        host.resize(384, 732);
        host.setAutoFillBackground(true);
        // The layer is a child of host, which therefore owns it; this is also why find(), which
        // searches from host, reaches the dialogs and overlays shown in it.
        layer = new kit::OverlayLayer(&host);
        kit::OverlayLayer::setInstance(layer);
        host.show();
    }
    void TearDown() override {
        // Overlays close while the layer and the clock are still installed, and settle() then runs
        // their deferred deletes. The clock instance is cleared last, because it points at a
        // member that dies with the fixture.
        LoadingOverlay::hide();
        layer->closeAllDialogs();
        settle();
        kit::Clock::setInstance(nullptr);
    }

    // Searches host's whole subtree and returns null when nothing matches. Tests use that null as
    // proof that a part, such as a cancel button, was not built.
    template <class T = QWidget>
    T* find(const QString& name) {
        return host.findChild<T*>(name);
    }

    // Clicks the button set's button `index` inside the widget named `name`.
    void clickButton(const QString& name) {
        // The first settle() lets pending layout finish, so the centre is taken from the final
        // geometry. The one at the end runs queued callbacks and deletes before the caller checks
        // their effect.
        settle();
        QWidget* w = find(name);
        // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test
        // goes on with its next line.
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }

    // Only the writing of the file is asserted. The picture is not compared with anything, so a
    // change in looks does not fail a test.
    void savePng(const QString& file) {
        settle();
        ASSERT_TRUE(host.grab().save(outputDir() + QLatin1Char('/') + file)) << file.toStdString();
    }

    // Declared before host so that it is destroyed after it: members go in reverse order, and the
    // widgets under host are gone before the clock.
    kit::FakeClock clock;
    QWidget host;
    kit::OverlayLayer* layer = nullptr;
};

// Toast ---------------------------------------------------------------------------------------

TEST_F(CommonUiTest, ToastSitsBottomCentredAndGoesAfterItsTime) {
    // The task ends once the toast is up, not when it leaves, so the pill can be examined right
    // after the wait. The last argument becomes its object name and the prefix of the message
    // label's name.
    QCoro::waitFor(showFeedbackNormalToast(QStringLiteral("Saved"), std::nullopt, QStringLiteral("login.error.toast")));
    auto* pill = qobject_cast<FeedbackToastPill*>(layer->toast());
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->objectName(), "login.error.toast");
    EXPECT_NE(pill->findChild<QLabel*>("login.error.toast.message"), nullptr);
    EXPECT_EQ(pill->width(), 128);
    clock.advance(500);  // entry
    // QRect::bottom() is top + height - 1, so adding 1 gives the true lower edge: 732 - 42 = 690.
    EXPECT_EQ(pill->geometry().bottom() + 1, host.height() - 42);
    // Allows for QRect::center() rounding down. Here the host is 384 wide and the pill 128, so the
    // pill spans 128 to 255 with centre 191, and the formula gives 192 - 1 + 0 = 191.
    EXPECT_EQ(pill->geometry().center().x(), host.width() / 2 - (host.width() % 2 ? 0 : 1) + (pill->width() % 2));
    // The rest of the window stays usable: the layer does not block.
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The life of a toast is 500 ms in, 1500 ms up and 500 ms out. One millisecond before the
    // second phase ends it is still there; 1 + 500 more takes it through the exit.
    clock.advance(1499);
    EXPECT_EQ(layer->toast(), pill);
    clock.advance(1 + 500);
    settle();
    EXPECT_EQ(layer->toast(), nullptr);
}

TEST_F(CommonUiTest, BlankToastLeavesTheShownOneAndQuickRequestsKeepTheirOrder) {
    QCoro::waitFor(showFeedbackErrorToast(QStringLiteral("first")));
    QPointer<QWidget> first = layer->toast();
    ASSERT_TRUE(first);
    // A text of spaces only is dropped: its task still finishes, and the toast already shown is
    // neither replaced nor closed.
    QCoro::waitFor(showFeedbackNormalToast(QStringLiteral("   ")));
    EXPECT_EQ(layer->toast(), first);

    // Two more back to back: each waits for the close of the one before.
    auto second = showFeedbackNormalToast(QStringLiteral("second"));
    // Neither task is awaited yet. They need the first toast's exit, which runs on the fake clock,
    // and waiting does not move that clock.
    auto third = showFeedbackNormalToast(QStringLiteral("third"));
    settle();
    EXPECT_EQ(layer->toast(), first);  // leaving
    clock.advance(500);
    settle();
    QCoro::waitFor(second);
    // This task ends too, although "second" is the one on screen. A finished task therefore does
    // not mean that its own toast is already visible when others are queued before it.
    QCoro::waitFor(third);
    auto* shown = qobject_cast<FeedbackToastPill*>(layer->toast());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->label()->text(), "second");
    // Plays the whole life of "second", 2500 ms, after which the queue moves on to "third".
    clock.advance(500 + 1500 + 500);
    settle();
    shown = qobject_cast<FeedbackToastPill*>(layer->toast());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->label()->text(), "third");
}

TEST_F(CommonUiTest, LongToastIsLeftAlignedAndWrapsAndADownwardDragRemovesIt) {
    QCoro::waitFor(showFeedbackErrorToast(
        u("Request failed. Please check your network connection and try again, or contact the administrator."), 0.0));
    auto* pill = qobject_cast<FeedbackToastPill*>(layer->toast());
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->width(), 300);
    EXPECT_TRUE(pill->leftAligned());
    // A single line would be about one font height tall, so more than 1.5 heights means that the
    // text wrapped.
    EXPECT_GT(pill->label()->height(), pill->label()->fontMetrics().height() * 1.5);
    clock.advance(500);
    EXPECT_EQ(pill->geometry().bottom() + 1, host.height());  // bottomMarginExtra 0
    savePng(QStringLiteral("toast_long_error.png"));
    QTest::mousePress(pill, Qt::LeftButton, {}, QPoint(20, 5));
    // The pointer goes from y = 5 to 30 px below the pill. The toast is gone without a release and
    // without moving the clock, so the drag does not play the timed exit.
    QTest::mouseMove(pill, QPoint(20, pill->height() + 30));
    settle();
    EXPECT_EQ(layer->toast(), nullptr);
}

// Loading overlay -----------------------------------------------------------------------------

TEST_F(CommonUiTest, LoadingReplacesOnSecondShowSwallowsClicksAndItsCloseRunsOnCancel) {
    LoadingOverlay::hide();  // nothing shown: harmless
    auto* under = new QPushButton(QStringLiteral("under"), &host);
    under->setGeometry(10, 10, 100, 40);
    under->show();
    int clicks = 0;
    QObject::connect(under, &QPushButton::clicked, [&] { ++clicks; });

    int first = 0, second = 0;
    LoadingOverlay::show([&] { ++first; });
    // The second call replaces both the widget and its callback: one overlay remains, and its
    // close icon runs only the newer action.
    LoadingOverlay::show([&] { ++second; });
    settle();
    EXPECT_EQ(host.findChildren<LoadingOverlayWidget*>().size(), 1);
    auto* overlay = qobject_cast<LoadingOverlayWidget*>(layer->loading());
    ASSERT_NE(overlay, nullptr);
    ASSERT_NE(overlay->closeIcon(), nullptr);
    QTest::mouseClick(overlay->closeIcon(), Qt::LeftButton);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(LoadingOverlay::isShowing());  // the action decides when it goes

    // A click where the button is lands on the overlay.
    QWidget* target = host.childAt(under->geometry().center());
    // childAt() skips widgets that are transparent for mouse events, so it answers as a real click
    // would. The same query after hide() must find the button again, which shows that the layer
    // stopped blocking.
    EXPECT_NE(target, under);
    savePng(QStringLiteral("loading_overlay.png"));
    LoadingOverlay::hide();
    LoadingOverlay::hide();
    settle();
    EXPECT_FALSE(layer->isLoadingShown());
    EXPECT_EQ(host.childAt(under->geometry().center()), under);

    // Without a callback there is nothing for a close icon to run, so closeIcon() is null and
    // callers must check it.
    LoadingOverlay::show();
    settle();
    auto* plain = qobject_cast<LoadingOverlayWidget*>(layer->loading());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->closeIcon(), nullptr);
}

TEST_F(CommonUiTest, LoadingWithoutAnyLayerShowsNothing) {
    // With no current layer, show() does nothing instead of failing, and isShowing() stays false.
    // The instance is put back at the end so that TearDown finds the usual state.
    kit::OverlayLayer::setInstance(nullptr);
    LoadingOverlay::show();
    EXPECT_FALSE(LoadingOverlay::isShowing());
    LoadingOverlay::hide();
    EXPECT_FALSE(layer->isLoadingShown());
    kit::OverlayLayer::setInstance(layer);
}

TEST_F(CommonUiTest, LoadingWidgetTakesItsSizeAndTheGap) {
    LoadingWidget a(24, 0);
    LoadingWidget b(24, 100);
    EXPECT_EQ(a.size(), QSize(24, 24));
    // The gap adds to the height only: 24 + 100 = 124, while the width stays 24.
    EXPECT_EQ(b.size(), QSize(24, 124));
    const double before = a.angle();
    clock.advance(250);
    // A quarter turn in 250 ms. Adding 360 before fmod keeps the difference positive across the
    // wrap: from 300 to 30 degrees gives -270 + 360 = 90. The widget was never shown, so the angle
    // follows the clock and not the frame timer.
    EXPECT_NEAR(std::fmod(a.angle() - before + 360, 360), 90, 0.5);
}

// A spinner's frame timer runs only while it is on screen: a hidden one never wakes the thread.
TEST_F(CommonUiTest, SpinnersTickOnlyWhileShown) {
    // A separate window that hides the fixture's host of the same name, because this test must
    // show and hide the whole window itself.
    QWidget host;
    auto* loading = new LoadingWidget(24, 0, &host);
    auto* spinner = new CircularSpinner(24, 2, Qt::black, &host);
    // Both widgets share the window, and each round ends with it hidden, so the second one also
    // starts from a state where it is not visible.
    for (QWidget* w : {static_cast<QWidget*>(loading), static_cast<QWidget*>(spinner)}) {
        auto* ticks = w->findChild<kit::Timer*>();
        ASSERT_NE(ticks, nullptr);
        EXPECT_FALSE(ticks->isActive()) << "made, not shown";
        host.show();
        EXPECT_TRUE(ticks->isActive()) << "shown";
        w->hide();
        EXPECT_FALSE(ticks->isActive()) << "hidden itself";
        // Showing the widget again before hiding the window separates the two causes: now only the
        // ancestor is hidden, and the timer must still stop.
        w->show();
        host.hide();
        EXPECT_FALSE(ticks->isActive()) << "its window hidden";
    }
}

// Common dialog -------------------------------------------------------------------------------

struct Opened {
    QCoro::Task<QVariant> task;
    // A QPointer turns null when the dialog is deleted, so it does not dangle after a test closes
    // the route.
    QPointer<CommonDialog> dialog;
};

// Opens the dialog and returns without waiting; the task stays pending until the route closes,
// which leaves the test free to click meanwhile. With a null context the dialog still lands in the
// fixture's layer.
Opened openCommon(CommonDialogParams p, bool barrierDismissible = true) {
    auto* d = new CommonDialog(std::move(p));
    Opened o{showDialogRoute(nullptr, d, barrierDismissible), d};
    return o;
}

TEST_F(CommonUiTest, CommonDialogCancelRunsOnCancelOnceAfterTheEventConfirmDoesNot) {
    int cancels = 0;
    CommonDialogParams p;
    p.title = QStringLiteral("tips");
    p.content = new QLabel(QStringLiteral("body"));
    p.onCancel = [&] { ++cancels; };
    // The callback is built before the dialog exists, so it captures this pointer by reference and
    // reads it when the button is pressed. It must be set after opening, and again for the second
    // dialog.
    QPointer<QWidget> self;
    p.onConfirm = [&] { popRoute(self, true); };
    p.showClose = true;
    auto o = openCommon(std::move(p));
    self = o.dialog;
    settle();
    ASSERT_NE(find("common.dialog.close"), nullptr);
    savePng(QStringLiteral("common_dialog_pair_zh.png"));
    clickButton(QStringLiteral("common.dialog.cancel"));
    // Cancel closes the route without a value, which arrives as an invalid QVariant. The settle()
    // that follows matters because onCancel runs after the click event, not inside it.
    EXPECT_FALSE(QCoro::waitFor(o.task).isValid());
    settle();
    EXPECT_EQ(cancels, 1);

    CommonDialogParams q;
    q.title = QStringLiteral("tips");
    q.content = new QLabel(QStringLiteral("body"));
    q.onCancel = [&] { ++cancels; };
    q.onConfirm = [&] { popRoute(self, true); };
    auto o2 = openCommon(std::move(q));
    self = o2.dialog;
    settle();
    clickButton(QStringLiteral("common.dialog.confirm"));
    EXPECT_EQ(QCoro::waitFor(o2.task), QVariant(true));
    settle();
    EXPECT_EQ(cancels, 1);
}

TEST_F(CommonUiTest, CommonDialogCanPopFalseKeepsItOpenOnBarrierAndEscape) {
    int cancels = 0;
    CommonDialogParams p;
    p.title = QString();
    p.content = new QLabel(QStringLiteral("blocking"));
    p.onConfirm = [] {};
    p.onCancel = [&] { ++cancels; };
    p.canPop = false;
    // The route itself is barrier dismissible, so canPop = false is the only thing here that keeps
    // the dialog open.
    auto o = openCommon(std::move(p), true);
    settle();
    auto* barrier = find("kit.overlay.barrier");
    ASSERT_NE(barrier, nullptr);
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::keyClick(barrier, Qt::Key_Escape);
    settle();
    EXPECT_EQ(layer->dialogCount(), 1);
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(find("common.dialog.title"), nullptr);  // an empty title draws nothing
    // Closing from code is not stopped by canPop, and it runs onCancel just as a user's cancel
    // would.
    layer->closeTopDialog();
    settle();
    EXPECT_EQ(cancels, 1);
}

TEST_F(CommonUiTest, CommonDialogFooterRulesAndLoadingLayer) {
    // showFooter false: no buttons even with a footer given.
    CommonDialogParams p;
    p.title = QStringLiteral("tips");
    p.content = new QLabel(QStringLiteral("x"));
    p.showFooter = false;
    p.footer = new QPushButton(QStringLiteral("mine"));
    p.footer->setObjectName(QStringLiteral("my.footer"));
    auto o = openCommon(std::move(p));
    settle();
    EXPECT_EQ(find("my.footer"), nullptr);
    EXPECT_EQ(find("common.dialog.confirm"), nullptr);
    layer->closeTopDialog();
    settle();

    // One confirm button, disabled by enable false; the loading layer covers the dialog.
    int confirms = 0;
    CommonDialogParams q;
    q.title = QStringLiteral("tips");
    q.content = new QLabel(QStringLiteral("x"));
    // With the cancel button off, the confirm button is the only one, and it starts both disabled
    // and covered.
    q.showCancel = false;
    q.enable = false;
    q.loading = true;
    q.onConfirm = [&] { ++confirms; };
    auto o2 = openCommon(std::move(q));
    settle();
    QWidget* confirm = find("common.dialog.confirm");
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(o2.dialog->loadingLayer()->isVisible());
    // Whatever point of the dialog is clicked lands on the layer.
    for (const QPoint at : {o2.dialog->rect().center(), QPoint(o2.dialog->width() / 2, o2.dialog->height() - 40)}) {
        QWidget* hit = o2.dialog->childAt(at);
        // childAt() returns the deepest widget, so a hit on the spinner inside the layer counts as
        // much as one on the layer itself.
        EXPECT_TRUE(hit == o2.dialog->loadingLayer() || o2.dialog->loadingLayer()->isAncestorOf(hit));
    }
    savePng(QStringLiteral("common_dialog_loading.png"));
    // Both states are lifted before the click, as the layer takes the mouse and enable = false
    // blocks the button. A final count of 1 also shows that nothing confirmed earlier.
    o2.dialog->setLoading(false);
    o2.dialog->setEnable(true);
    settle();
    clickButton(QStringLiteral("common.dialog.confirm"));
    EXPECT_EQ(confirms, 1);
}

TEST_F(CommonUiTest, CommonDialogCardStaysWithinTheWindowLess40) {
    host.resize(384, 300);
    CommonDialogParams p;
    p.title = QStringLiteral("tips");
    auto* tall = new QLabel(QStringLiteral("tall"));
    tall->setFixedHeight(900);
    p.content = tall;
    p.onConfirm = [] {};
    auto o = openCommon(std::move(p));
    settle();
    // The card keeps 20 px free above and below: 300 - 40 = 260, although its content asks for
    // 900.
    EXPECT_LE(o.dialog->cardRect().height(), 260);
    EXPECT_GE(o.dialog->cardRect().top(), 20);
    host.resize(384, 732);
}

// Warning, know, delete-account ----------------------------------------------------------------

TEST_F(CommonUiTest, WarningDialogResultsPerWayOfClosing) {
    struct Case {
        const char* name;
        WarningType type;
        const char* press;  // id pressed, or nullptr for a barrier tap
        std::optional<bool> result;
        int confirms, cancels;
    };
    const QList<Case> cases{
        {"warning confirm", WarningType::warning, "warning.dialog.confirm", true, 1, 0},
        {"warning cancel", WarningType::warning, "warning.dialog.cancel", false, 0, 1},
        {"warning barrier", WarningType::warning, nullptr, std::nullopt, 0, 1},
        {"error know", WarningType::error, "warning.dialog.confirm", true, 1, 0},
    };
    for (const Case& c : cases) {
        // The callbacks hold references to these counters, which is sound because the round waits
        // for its dialog to finish before they go out of scope.
        int confirms = 0, cancels = 0;
        WarningDialogParams p;
        p.type = c.type;
        p.onConfirm = [&] { ++confirms; };
        p.onCancel = [&] { ++cancels; };
        auto task = WarningDialog::show(&host, QStringLiteral("confirmDeleteDevice"), QStringLiteral("tips"), p, true);
        settle();
        if (c.type == WarningType::error) {
            EXPECT_EQ(find("warning.dialog.cancel"), nullptr) << c.name;
        }
        if (c.press) {
            clickButton(QString::fromLatin1(c.press));
        } else {
            QTest::mouseClick(find("kit.overlay.barrier"), Qt::LeftButton, {}, QPoint(2, 2));
        }
        // There are three outcomes: true for confirm, false for cancel and no value for a barrier
        // tap. The barrier still runs onCancel, so the callback alone cannot tell the last two
        // apart.
        EXPECT_EQ(QCoro::waitFor(task), c.result) << c.name;
        EXPECT_EQ(confirms, c.confirms) << c.name;
        EXPECT_EQ(cancels, c.cancels) << c.name;
    }
}

TEST_F(CommonUiTest, DeleteAccountConfirmWaitsForTheCountdownOnTheClock) {
    int confirms = 0;
    DeleteAccountDialogParams p;
    p.warningInfo = DialogText::ready(u("重要提示：该操作不可恢复"));
    p.onConfirm = [&] { ++confirms; };
    auto task = DeleteAccountDialog::show(&host, QStringLiteral("deleteAccount"), QStringLiteral("tips"), p);
    settle();
    auto* dialog = host.findChild<DeleteAccountDialog*>();
    ASSERT_NE(dialog, nullptr);
    // Looked up on each call instead of being kept, so the check sees the item that exists at that
    // moment.
    auto confirmItem = [&]() {
        return dialog->pair()->button()->findChild<vexa::MButtonItem*>("delete.account.dialog.confirm");
    };
    auto label = [&]() { return dialog->pair()->params().confirmText; };
    const QString base = kit::tr(QStringLiteral("confirmDeactivation"));
    EXPECT_EQ(label(), base + "10s");
    clock.advance(600);
    settle();
    // After 600 ms there are 9400 ms left and the label reads 9s, so the remaining time is not
    // rounded up.
    EXPECT_EQ(label(), base + "9s");
    // A click during the countdown neither runs onConfirm nor closes the dialog, which the later
    // steps go on using.
    clickButton(QStringLiteral("delete.account.dialog.confirm"));
    EXPECT_EQ(confirms, 0);
    savePng(QStringLiteral("delete_account_countdown_zh.png"));
    // 600 + 9400 = 10000 ms, the full countdown. The suffix disappears and the button becomes
    // interactive.
    clock.advance(9400);
    settle();
    EXPECT_EQ(label(), base);
    ASSERT_NE(confirmItem(), nullptr);
    EXPECT_TRUE(confirmItem()->isInteractive());
    clickButton(QStringLiteral("delete.account.dialog.confirm"));
    EXPECT_EQ(QCoro::waitFor(task), std::optional<bool>(true));
    EXPECT_EQ(confirms, 1);
}

TEST_F(CommonUiTest, KnowDialogCompletesWithoutAValue) {
    auto task = KnowDialog::show(&host, std::nullopt, new QLabel(QStringLiteral("content")));
    settle();
    EXPECT_EQ(find("know.dialog.info"), nullptr);
    clickButton(QStringLiteral("know.dialog.know"));
    QCoro::waitFor(task);
    EXPECT_FALSE(layer->isDialogOpen());
}

// Confirm dialog, device dialogs --------------------------------------------------------------

TEST_F(CommonUiTest, ConfirmDialogInputRefusesBlanksAndClosingClearsTheControllerFirst) {
    // The dialog only borrows the controller and clears it on closing, so the controller has to
    // live until the dialog is gone.
    vexa::TextEditingController controller;
    int confirms = 0;
    ConfirmDialogParams p;
    p.type = DialogType::input;
    p.controller = &controller;
    p.onConfirm = [&] { ++confirms; };
    auto* dialog = new ConfirmDialog(p);
    auto task = showDialogRoute(&host, dialog);
    settle();
    auto* edit = qobject_cast<QLineEdit*>(dialog->field());
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    // Spaces are removed both at the start and inside, so "  a b" becomes "ab".
    QTest::keyClicks(edit, QStringLiteral("  a b"));
    EXPECT_EQ(controller.text(), "ab");
    // 19 more letters would make 21, but the field stops at 16.
    QTest::keyClicks(edit, QStringLiteral("cdefghijklmnopqrstu"));
    EXPECT_EQ(controller.text().size(), 16);
    EXPECT_TRUE(dialog->confirmEnabled());
    controller.setText(QString());
    EXPECT_FALSE(dialog->confirmEnabled());
    controller.setText(QStringLiteral("x"));
    clickButton(QStringLiteral("confirm.dialog.confirm"));
    EXPECT_EQ(confirms, 1);
    EXPECT_FALSE(QCoro::waitFor(task).isValid());
    // The route returns no value and the controller is already blank here, so after the wait the
    // entered text can no longer be read from either.
    EXPECT_EQ(controller.text(), QString());
}

TEST_F(CommonUiTest, ConfirmDialogPinConfirmStaysOpenAndABackgroundTapClosesAndClears) {
    vexa::TextEditingController controller;
    int confirms = 0;
    ConfirmDialogParams p;
    p.type = DialogType::pinput;
    p.controller = &controller;
    p.pinPrompt = DialogText::ready(QStringLiteral("6 digits"));
    p.onConfirm = [&] { ++confirms; };
    auto* dialog = new ConfirmDialog(p);
    auto task = showDialogRoute(&host, dialog);
    settle();
    // The button follows the controller even when the text is set from code: five digits leave it
    // off and six turn it on.
    controller.setText(QStringLiteral("12345"));
    EXPECT_FALSE(dialog->confirmEnabled());
    controller.setText(QStringLiteral("123456"));
    EXPECT_TRUE(dialog->confirmEnabled());
    clickButton(QStringLiteral("confirm.dialog.confirm"));
    EXPECT_EQ(confirms, 1);
    // Unlike the input type, a confirmed pin leaves the dialog open with its text kept; closing is
    // up to the caller.
    EXPECT_TRUE(layer->isDialogOpen());
    EXPECT_EQ(controller.text(), "123456");
    QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->cardRect().center());  // on the card
    EXPECT_TRUE(layer->isDialogOpen());
    // The dialog widget also covers the area around its card, so this click goes to the dialog
    // itself and not to the barrier.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));  // around it
    QCoro::waitFor(task);
    EXPECT_EQ(controller.text(), QString());
}

TEST_F(CommonUiTest, DeviceDialogsRunOnPopOnEveryCloseAndTheErrorButtonDoesNotClose) {
    int pops = 0, confirms = 0;
    DeviceWarningDialogParams p;
    p.title = QStringLiteral("deleteDevice");
    p.message = QStringLiteral("confirmDeleteDevice");
    p.type = QStringLiteral("error");
    p.onConfirm = [&] { ++confirms; };
    p.onPop = [&] { ++pops; };
    // The identifier is the prefix of the object names, giving "device.delete.dialog" and
    // "device.delete.confirm". The second dialog sets none and answers to "device.common.dialog".
    p.semanticIdentifier = QStringLiteral("device.delete");
    auto task = showDialogRoute(&host, new DeviceWarningDialog(p));
    settle();
    EXPECT_NE(find("device.delete.dialog"), nullptr);
    EXPECT_EQ(find("device.delete.cancel"), nullptr);
    clickButton(QStringLiteral("device.delete.confirm"));
    EXPECT_EQ(confirms, 1);
    EXPECT_TRUE(layer->isDialogOpen());
    // Confirm ran its callback but left the dialog open, so it is closed from code; onPop must run
    // for this way of closing too.
    layer->closeTopDialog(true);
    QCoro::waitFor(task);
    EXPECT_EQ(pops, 1);

    DeviceCommonDialogParams c;
    c.title = QStringLiteral("tips");
    c.description = QStringLiteral("tips");
    c.onConfirm = [] {};
    c.onPop = [&] { ++pops; };
    auto task2 = showDialogRoute(&host, new DeviceCommonDialog(c));
    settle();
    clickButton(QStringLiteral("device.common.dialog.cancel"));
    QCoro::waitFor(task2);
    EXPECT_EQ(pops, 2);
}

TEST_F(CommonUiTest, ConfirmUnbindSingleButtonAndTestCodeShowsTheCode) {
    ConfirmUnbindDialogParams p;
    p.showCancel = false;
    auto task = ConfirmUnbindDialog::show(&host, QStringLiteral("confirmDeleteDevice"), QStringLiteral("unbind"), p);
    settle();
    EXPECT_EQ(find("confirm.unbind.cancel"), nullptr);
    clickButton(QStringLiteral("confirm.unbind.confirm"));
    EXPECT_EQ(QCoro::waitFor(task), std::optional<bool>(true));

    TestCodeDialog::show(QStringLiteral("482913"));
    settle();
    auto* value = find<QLabel>("login.code.returned.value");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), u("验证码: 482913"));
    // The accessible name carries the bare code without the translated label, so it reads the same
    // in each language.
    EXPECT_EQ(value->accessibleName(), "482913");
    clickButton(QStringLiteral("login.code.returned.confirm"));
    EXPECT_FALSE(layer->isDialogOpen());
}

TEST_F(CommonUiTest, BottomSheetScrollsTallContentAndCompletesWithItsValue) {
    auto* content = new QLabel(QStringLiteral("tall"));
    content->setFixedHeight(2000);
    auto task = AppBottomSheet::show(content, &host, 8);
    settle();
    auto* sheet = find("app.bottom.sheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_LE(sheet->height(), host.height());
    // The layer is given the content, not the sheet around it, and finds the route from there. The
    // value passed becomes the task's result.
    layer->closeDialog(content, QStringLiteral("picked"));
    EXPECT_EQ(QCoro::waitFor(task), QVariant(QStringLiteral("picked")));

    vexa::TextEditingController name(QStringLiteral("Laptop"));
    // The link works both ways: typing updates the controller, and setText() on the controller
    // updates the field. The field is declared second, so it is destroyed before the controller it
    // points to.
    InlineRenameTextField field(&name, QFont(), true);
    EXPECT_EQ(field.text(), "Laptop");
    field.setFocus();
    QTest::keyClicks(&field, QStringLiteral("2"));
    EXPECT_EQ(name.text(), "Laptop2");
    name.setText(QStringLiteral("Desk"));
    EXPECT_EQ(field.text(), "Desk");
}

// The CommonUi the page framework reaches.
TEST_F(CommonUiTest, AppCommonUiLoadingAndToastGoThroughTheLayer) {
    AppCommonUi ui;
    ui.showLoading({});
    settle();
    EXPECT_TRUE(layer->isLoadingShown());
    ui.hideLoading();
    settle();
    EXPECT_FALSE(layer->isLoadingShown());
    ui.showErrorToast(QStringLiteral("boom"), std::nullopt);
    settle();
    auto* pill = qobject_cast<FeedbackToastPill*>(layer->toast());
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->type(), FeedbackToastType::error);
}

// Gallery -------------------------------------------------------------------------------------

// Stand-ins for the plans and passkey screens' dialogs the gallery opens.
class SamplePayDialogs : public SubscriptionPayDialogFactory {
public:
    // Builds a plain dialog with a single button and notes the label it was asked for, so the test
    // can compare the labels in the order the entries were opened.
    QWidget* createSubscriptionPayDialog(QWidget* content, std::function<void()> onConfirm,
                                         const QString& buttonLabel) override {
        CommonDialogParams p;
        p.title = DialogText::ready(QString());
        p.content = content;
        p.confirmText = buttonLabel;
        p.onConfirm = std::move(onConfirm);
        p.showCancel = false;
        labels << buttonLabel;
        return new CommonDialog(std::move(p));
    }
    QStringList labels;
};

class SamplePasskeyGuide : public PasskeyDeleteGuidePresenter {
public:
    void showPasskeyDeleteGuide(QWidget* context) override {
        ++shown;
        // The interface returns nothing, so the dialog's task is handed to kit::spawn to run by
        // itself instead of being awaited.
        kit::spawn(KnowDialog::show(context, DialogText::ready(QStringLiteral("guide")), nullptr, true),
                   QStringLiteral("test"));
    }
    int shown = 0;
};

TEST_F(CommonUiTest, GalleryOpensEveryEntryInBothLanguages) {
    // put() returns the interface, so the cast gets back to the sample and its records. The
    // container holds the object, which means these raw pointers must not be used after the
    // remove() calls below.
    auto* pay = dynamic_cast<SamplePayDialogs*>(
        kit::Deps::instance().put<SubscriptionPayDialogFactory>(std::make_shared<SamplePayDialogs>()));
    auto* guide = dynamic_cast<SamplePasskeyGuide*>(
        kit::Deps::instance().put<PasskeyDeleteGuidePresenter>(std::make_shared<SamplePasskeyGuide>()));
    for (const auto& [lang, locale, theme] :
         {std::tuple{QStringLiteral("zh"), QLocale(QLocale::Chinese, QLocale::China), &vexa::AppTheme::chinese()},
          std::tuple{QStringLiteral("en"), QLocale(QLocale::English, QLocale::UnitedStates),
                     &vexa::AppTheme::english()}}) {
        kit::Translations::instance().setLocale(locale);
        vexa::AppTheme::apply(*theme);
        auto* page = new DialogGalleryPage({pay, guide}, &host);
        page->setGeometry(host.rect());
        page->show();
        settle();
        savePng(QStringLiteral("gallery_%1.png").arg(lang));
        ASSERT_EQ(page->items().size(), 32);
        for (int i = 1; i <= page->items().size(); ++i) {
            auto* button = page->findChild<QPushButton*>(QStringLiteral("gallery.entry.%1").arg(i));
            ASSERT_NE(button, nullptr) << i;
            button->click();
            settle();
            // 600 ms is past the 500 ms entry of a toast, so the picture shows it at rest.
            clock.advance(600);
            settle();
            // arg() fills the lowest marker first: the number, padded to two digits, goes into %1
            // and the language into %2, as in "gallery_07_zh.png".
            savePng(QStringLiteral("gallery_%1_%2.png").arg(i, 2, 10, QLatin1Char('0')).arg(lang));
            // An entry passes if it shows either a toast or a dialog; one that shows neither fails
            // the check below.
            const bool toast = layer->toast() != nullptr && !layer->isDialogOpen();
            if (!toast) {
                EXPECT_TRUE(layer->isDialogOpen()) << i;
            }
            layer->closeAllDialogs();
            // 3000 ms is longer than the 2500 ms life of a toast, so none is left to be taken for
            // the next entry's result.
            clock.advance(3000);
            settle();
        }
        delete page;
    }
    // Entry 30 passes the translated "know", entry 31 its own label; 32 asks the passkey screens.
    EXPECT_EQ(pay->labels, (QStringList{u("我知道了"), u("去支付"), QStringLiteral("OK"), u("去支付")}));
    EXPECT_EQ(guide->shown, 2);
    // The container outlives this test, so the samples are taken out again and later tests do not
    // find them.
    kit::Deps::instance().remove<SubscriptionPayDialogFactory>();
    kit::Deps::instance().remove<PasskeyDeleteGuidePresenter>();
    kit::Translations::instance().setLocale(QLocale(QLocale::Chinese, QLocale::China));
}

TEST_F(CommonUiTest, GalleryPayEntriesCloseWithTheirButtonAndTheStripeOneIgnoresTheBarrier) {
    // The page receives a pointer to this local object, so the page has to be deleted before the
    // test returns.
    SamplePayDialogs pay;
    auto* page = new DialogGalleryPage({&pay, nullptr}, &host);
    page->setGeometry(host.rect());
    page->show();
    for (const auto& [entry, barrierCloses] : {std::pair{30, false}, std::pair{31, true}}) {
        page->findChild<QPushButton*>(QStringLiteral("gallery.entry.%1").arg(entry))->click();
        settle();
        QTest::mouseClick(find("kit.overlay.barrier"), Qt::LeftButton, {}, QPoint(2, 2));
        settle();
        EXPECT_EQ(layer->isDialogOpen(), !barrierCloses) << entry;
        // Entry 30 survives the barrier click and must be closed here, or the next round could
        // find its barrier instead of the new one.
        layer->closeAllDialogs();
        settle();
    }
    delete page;
    // Without the plans screens nothing opens.
    page = new DialogGalleryPage({}, &host);
    page->setGeometry(host.rect());
    page->show();
    page->findChild<QPushButton*>(QStringLiteral("gallery.entry.31"))->click();
    // With no factory given, the pay entry does nothing and does not fail.
    settle();
    EXPECT_FALSE(layer->isDialogOpen());
    delete page;
}

TEST_F(CommonUiTest, GalleryVersionEntriesFollowTheirDismissibleFlag) {
    auto* page = new DialogGalleryPage({}, &host);
    page->setGeometry(host.rect());
    page->show();
    // Each pair holds an entry number and whether a barrier tap closes it; of the three, only
    // entry 28 may close that way.
    for (const auto& [entry, closes] : {std::pair{27, false}, std::pair{28, true}, std::pair{29, false}}) {
        page->findChild<QPushButton*>(QStringLiteral("gallery.entry.%1").arg(entry))->click();
        settle();
        QTest::mouseClick(find("kit.overlay.barrier"), Qt::LeftButton, {}, QPoint(2, 2));
        settle();
        EXPECT_EQ(layer->isDialogOpen(), !closes) << entry;
        layer->closeAllDialogs();
        settle();
    }
    // Entries 6 and 7 open blank even after a confirm.
    page->inputController()->setText(QStringLiteral("left over"));
    page->findChild<QPushButton*>(QStringLiteral("gallery.entry.6"))->click();
    settle();
    EXPECT_EQ(page->inputController()->text(), QString());
    delete page;
}

}  // namespace
