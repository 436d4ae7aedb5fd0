// The real start-up in this process, then the route "/test": the gallery's dialogs open in the
// app's own overlay layer and close again.
#include "doro/main/my_app.h"
#include "doro/main/startup.h"
#include "pump.h"

#include "shared/base/common_ui.h"
#include "shared/common/debug/dialog_gallery_page.h"

#include "engine/root_view.h"
#include "kit/deps.h"
#include "kit/error_hook.h"
#include "kit/navigator.h"
#include "kit/overlay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Deferred deletions are run as well, so a closed dialog is really gone before the next search by
// object name.
void settle() { dorotest::settle(5, {.deferredDeletes = true}); }

TEST(GalleryRoute, OpensAndClosesDialogsOverTheRunningApp) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // The variable is set before start-up, so the app's stored data goes to the temporary
    // directory and not to the user's own.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    auto view = std::make_unique<engine::RootView>();
    view->resize(384, 732);
    view->show();
    // The event loop runs until the start-up coroutine has finished; the view's content is read
    // only after that.
    QCoro::waitFor(
        doro::runStartup({}, nullptr, view.get(), qEnvironmentVariable("DORO_OUT_DIR") + QStringLiteral("/data")));
    settle();
    // The view holds the app, so this pointer and the page and layer taken from it are usable only
    // until view.reset() at the end.
    auto* app = qobject_cast<doro::MyApp*>(view->content());
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(kit::Deps::instance().isRegistered<doro::CommonUi>());
    EXPECT_NE(kit::errorHandler(), nullptr);

    app->navigator()->push(QStringLiteral("/test"));
    settle();
    auto* page = app->findChild<doro::DialogGalleryPage*>(QStringLiteral("page.test"));
    ASSERT_NE(page, nullptr);
    kit::OverlayLayer* layer = app->overlay();

    // The dialogs are left open on purpose to build a stack of three. click() triggers the button
    // directly, so it works even though an open dialog already covers the page.
    for (const char* entry : {"gallery.entry.1", "gallery.entry.14", "gallery.entry.22"}) {
        page->findChild<QPushButton*>(QString::fromLatin1(entry))->click();
        settle();
        EXPECT_TRUE(layer->isDialogOpen()) << entry;
    }
    EXPECT_EQ(layer->dialogCount(), 3);
    // Escape closes the top one; the others by their buttons.
    QTest::keyClick(app->findChildren<QWidget*>(QStringLiteral("kit.overlay.barrier")).last(), Qt::Key_Escape);
    // The key goes to the barrier found last, and the count then falls from 3 to 2, so one Escape
    // closes one dialog and not the whole stack.
    settle();
    EXPECT_EQ(layer->dialogCount(), 2);
    // With the top dialog gone, the two left are told apart by the object names of their cancel
    // buttons.
    QWidget* cancel = app->findChild<QWidget*>(QStringLiteral("warning.dialog.cancel"));
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    settle();
    EXPECT_EQ(layer->dialogCount(), 1);
    QWidget* close = app->findChild<QWidget*>(QStringLiteral("common.dialog.cancel"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    settle();
    EXPECT_FALSE(layer->isDialogOpen());

    // The plans screens' pay dialogs and the passkey deletion guide, as the app registers them.
    struct Entry {
        // The first two entries open a dialog with the same object name, so each has to be closed
        // and deleted before the next lookup, or the search could find the old one.
        const char* button;
        const char* dialog;
        const char* close;  // the button that closes it, else the overlay closes the top dialog
    };
    for (const Entry& e : {Entry{"gallery.entry.30", "subscription.pay.dialog", "subscription.pay.confirm"},
                           Entry{"gallery.entry.31", "subscription.pay.dialog", "subscription.pay.confirm"},
                           Entry{"gallery.entry.32", "passkey.delete.guide.dialog", nullptr}}) {
        page->findChild<QPushButton*>(QString::fromLatin1(e.button))->click();
        settle();
        EXPECT_EQ(layer->dialogCount(), 1) << e.button;
        EXPECT_NE(app->findChild<QWidget*>(QString::fromLatin1(e.dialog)), nullptr) << e.button;
        if (e.close) {
            QWidget* button = app->findChild<QWidget*>(QString::fromLatin1(e.close));
            ASSERT_NE(button, nullptr) << e.button;
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        } else {
            // No closing button is named for this entry, so the layer is asked directly.
            layer->closeTopDialog();
        }
        settle();
        EXPECT_FALSE(layer->isDialogOpen()) << e.button;
    }

    // The gallery was pushed on top of the start page, so going back uncovers /splash.
    app->navigator()->back();
    settle();
    EXPECT_EQ(app->navigator()->currentRoute(), QStringLiteral("/splash"));
    // The app is taken down here, while its temporary data directory still exists.
    view.reset();
}

}  // namespace
