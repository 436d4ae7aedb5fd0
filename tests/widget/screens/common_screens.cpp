// The common UI: toasts, the loading overlay and every entry of the dialog gallery.
#include "shots.h"

#include "shared/common/debug/dialog_gallery_page.h"
#include "shared/common/i18n/languages.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/widgets/common_dialog.h"
#include "shared/common/widgets/feedback_toast.h"
#include "shared/common/widgets/notice_dialogs.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <gtest/gtest.h>

#include <QPushButton>

using namespace doro;

namespace {

// Serves the gallery's pay entries with a CommonDialog around the given content, with the cancel
// button switched off and the caller's callback on confirm.
class PayDialogs : public SubscriptionPayDialogFactory {
public:
    QWidget* createSubscriptionPayDialog(QWidget* content, std::function<void()> onConfirm,
                                         const QString& buttonLabel) override {
        CommonDialogParams p;
        p.title = DialogText::ready(QString());
        p.content = content;
        p.confirmText = buttonLabel;
        p.onConfirm = std::move(onConfirm);
        p.showCancel = false;
        return new CommonDialog(std::move(p));
    }
};

class PasskeyGuide : public PasskeyDeleteGuidePresenter {
public:
    void showPasskeyDeleteGuide(QWidget* context) override {
        // The override returns void and cannot await, so the dialog's coroutine is spawned and
        // runs on by itself until the dialog is closed.
        kit::spawn(KnowDialog::show(context, DialogText::ready(kit::tr(QStringLiteral("checkNetwork"))), nullptr, true),
                   QStringLiteral("screens"));
    }
};

// Puts a fake clock, the translation tables, an overlay layer and the two services the gallery
// needs in force, and withdraws them again after each test.
class CommonScreens : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Clock::setInstance(&clock);
        kit::Translations& t = kit::Translations::instance();
        // Both tables are registered here because the tests look up their texts with kit::tr() as
        // soon as they have picked a language.
        t.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
        t.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
        host.resize(384, 732);
        host.setAutoFillBackground(true);
        // Created on host and freed with it; TearDown() only withdraws the global pointer.
        layer = new kit::OverlayLayer(&host);
        kit::OverlayLayer::setInstance(layer);
        kit::Deps::instance().put<SubscriptionPayDialogFactory>(std::make_shared<PayDialogs>());
        kit::Deps::instance().put<PasskeyDeleteGuidePresenter>(std::make_shared<PasskeyGuide>());
        host.show();
    }
    void TearDown() override {
        // What is still showing is closed and the clock run on by five seconds while the layer,
        // the clock and the services are still in force, so that closing can finish on them. Only
        // then are they taken away.
        LoadingOverlay::hide();
        layer->closeAllDialogs();
        clock.advance(5000);
        screens::settle();
        kit::Deps::instance().remove<SubscriptionPayDialogFactory>();
        kit::Deps::instance().remove<PasskeyDeleteGuidePresenter>();
        kit::OverlayLayer::setInstance(nullptr);
        // The clock is a member of the fixture and is about to be destroyed, so the global pointer
        // to it must not remain.
        kit::Clock::setInstance(nullptr);
        // The language is global too, and a test ends on whichever one its loop came to last.
        screens::setLanguage(QStringLiteral("en"));
    }

    // Declared before host, so it is destroyed after host and the widgets in it.
    kit::FakeClock clock;
    QWidget host;
    kit::OverlayLayer* layer = nullptr;
};

TEST_F(CommonScreens, ToastsAndLoading) {
    // The whole sequence is repeated for each language because a toast gets its text when it is
    // shown; switching afterwards would not go through kit::tr() again here.
    for (const QString& lang : screens::languages()) {
        screens::setLanguage(lang);
        QCoro::waitFor(showFeedbackNormalToast(kit::tr(QStringLiteral("sendSuccess"))));
        // Past the toast's fade-in on the test's clock.
        clock.advance(600);
        screens::settle();
        EXPECT_TRUE(screens::save(&host, QStringLiteral("common"), QStringLiteral("toast_normal"), lang));
        layer->hideToast();
        // Gives the hidden toast time to go completely, so that it does not show up in the next
        // picture.
        clock.advance(5000);
        screens::settle();
        QCoro::waitFor(showFeedbackErrorToast(kit::tr(QStringLiteral("deadlineExceeded"))));
        clock.advance(600);
        screens::settle();
        EXPECT_TRUE(screens::save(&host, QStringLiteral("common"), QStringLiteral("toast_error"), lang));
        layer->hideToast();
        clock.advance(5000);
        screens::settle();
        LoadingOverlay::show();
        EXPECT_TRUE(screens::save(&host, QStringLiteral("common"), QStringLiteral("loading"), lang));
        LoadingOverlay::hide();
        screens::settle();
    }
}

TEST_F(CommonScreens, EveryDialogOfTheGallery) {
    for (const QString& lang : screens::languages()) {
        screens::setLanguage(lang);
        kit::Deps& deps = kit::Deps::instance();
        // Built anew for each language so that its texts are made in that language. The two
        // services are the ones SetUp() put in the registry.
        auto* page = new DialogGalleryPage(
            {deps.find<SubscriptionPayDialogFactory>(), deps.find<PasskeyDeleteGuidePresenter>()}, &host);
        page->setGeometry(host.rect());
        page->show();
        screens::settle();
        // Entries are numbered from 1, so the loop includes items().size() itself: with 12 items
        // it runs from gallery.entry.1 to gallery.entry.12.
        for (int i = 1; i <= page->items().size(); ++i) {
            auto* button = page->findChild<QPushButton*>(QStringLiteral("gallery.entry.%1").arg(i));
            ASSERT_NE(button, nullptr) << i;
            button->click();
            // Settling first lets the click's work start its timers on the clock; advancing then
            // moves them on, and the second settle handles what they caused.
            screens::settle();
            clock.advance(600);
            screens::settle();
            // The number is padded to two digits, so entry 7 becomes dialog_07 and sorts before
            // dialog_12.
            EXPECT_TRUE(screens::save(&host, QStringLiteral("common"),
                                      QStringLiteral("dialog_%1").arg(i, 2, 10, QLatin1Char('0')), lang));
            // An entry may show a dialog or a toast, so both are cleared before the next one is
            // clicked.
            layer->closeAllDialogs();
            layer->hideToast();
            clock.advance(3000);
            screens::settle();
        }
        // Deleted only after its dialogs have been closed, as they were opened from its buttons.
        delete page;
        screens::settle();
    }
}

}  // namespace
