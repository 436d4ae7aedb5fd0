/*
 * Gives the settings tests a real window with an overlay layer on top of the faked services, and
 * records what the pages ask of the common UI. The fixture registers its recording UI in the
 * dependency registry, so pages that look it up there reach the recorder, which notes toasts and
 * loading calls and then passes them to the real UI for drawing. Helpers switch the language, run
 * pending events and save pictures of the window. A test acts, settles or waits, and only then
 * checks, because pages finish their work in the event loop.
 */
#pragma once

#include "pump.h"
#include "service_fakes.h"

#include "shared/base/common_ui.h"
#include "shared/common/i18n/languages.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/widgets/ui/app_common_ui.h"

#include "kit/deps.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QDir>
#include <QTest>
#include <QWidget>

#include <memory>

namespace settingstest {

using namespace repostest;

// One toast as the page asked for it.
struct ShownToast {
    QString text;
    bool error = false;
    QString id;
};

// The app's common UI, recording the toasts and loading calls it draws.
class RecordingUi : public doro::CommonUi {
public:
    // The dialog calls are passed on unrecorded; tests count open dialogs on the overlay layer
    // instead.
    void showKnowDialog(QWidget* c, const std::optional<QString>& i, const QString& t, bool d) override {
        real.showKnowDialog(c, i, t, d);
    }
    void showWarningDialog(QWidget* c, const QString& i, const QString& t, const std::optional<QString>& s,
                           const std::optional<QString>& m, doro::CommonDialogKind k, bool d) override {
        real.showWarningDialog(c, i, t, s, m, k, d);
    }
    void showConfirmUnbindDialog(QWidget* c, const QString& m, const QString& t, bool d) override {
        real.showConfirmUnbindDialog(c, m, t, d);
    }
    void showDeleteAccountDialog(QWidget* c, const std::optional<QString>& i, const QString& t,
                                 const std::optional<QString>& w, doro::CommonDialogKind k, bool d) override {
        real.showDeleteAccountDialog(c, i, t, w, k, d);
    }
    // Shows and hides are counted separately, so a test can tell whether each show was matched by
    // a hide.
    void showLoading(std::function<void()> cancel) override {
        ++loadingShown;
        real.showLoading(std::move(cancel));
    }
    void hideLoading() override {
        ++loadingHidden;
        real.hideLoading();
    }
    // Recorded before drawing. A missing id is stored as an empty string, so the two cannot be
    // told apart afterwards.
    void showNormalToast(const QString& t, const std::optional<QString>& id) override {
        toasts.push_back({t, false, id.value_or(QString())});
        real.showNormalToast(t, id);
    }
    void showErrorToast(const QString& t, const std::optional<QString>& id) override {
        toasts.push_back({t, true, id.value_or(QString())});
        real.showErrorToast(t, id);
    }

    doro::AppCommonUi real;
    // Oldest first, so back() is the latest toast. Nothing here empties the list; a test clears it
    // between steps.
    std::vector<ShownToast> toasts;
    int loadingShown = 0;
    int loadingHidden = 0;
};

// Switches the app's language; the tables are registered first, so a test needs no fixture for it.
inline void setLanguage(const QString& lang) {
    kit::Translations& t = kit::Translations::instance();
    t.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
    t.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
    // Anything other than exactly "en" selects Chinese.
    t.setLocale(lang == QLatin1String("en") ? QLocale(QLocale::English, QLocale::UnitedStates)
                                            : QLocale(QLocale::Chinese, QLocale::China));
}

// An unset or empty variable falls back to a folder under the system's temp directory. The area
// becomes a subfolder, created along with any missing parents.
inline QString outputDir(const QString& area) {
    QString dir = qEnvironmentVariable("DORO_TEST_OUTPUT_DIR");
    if (dir.isEmpty()) dir = QDir::temp().filePath(QStringLiteral("doro-test-output"));
    dir += QLatin1Char('/') + area;
    QDir().mkpath(dir);
    return dir;
}

// Also carries out deferred deletes, so widgets released with deleteLater are really gone when a
// test looks for children.
inline void settle(int rounds = 5) { dorotest::settle(rounds, {.deferredDeletes = true}); }

// The services over a joined fake manager, a window with the overlay layer and the app's common
// UI, in Chinese unless a test switches.
class SettingsFixture : public ServicesFixture {
protected:
    // The layer is a child of the window, which deletes it. The UI is a member of the fixture, so
    // its registry entry has an empty deleter.
    void SetUp() override {
        ServicesFixture::SetUp();
        setLanguage(QStringLiteral("zh"));
        window = std::make_unique<QWidget>();
        window->resize(384, 732);
        window->setAutoFillBackground(true);
        layer = new kit::OverlayLayer(window.get());
        kit::OverlayLayer::setInstance(layer);
        kit::Deps::instance().put<doro::CommonUi>(std::shared_ptr<doro::CommonUi>(&ui, [](doro::CommonUi*) {}));
        window->show();
    }

    // Overlays and dialogs close while the window still exists, and the first settle lets their
    // pending work finish there. The common UI and the layer instance are withdrawn only after the
    // window has gone, so closing pages can still reach the UI.
    void TearDown() override {
        doro::LoadingOverlay::hide();
        if (layer) layer->closeAllDialogs();
        settle();
        window.reset();
        settle();
        kit::Deps::instance().remove<doro::CommonUi>({}, true);
        kit::OverlayLayer::setInstance(nullptr);
        ServicesFixture::TearDown();
    }

    // Runs the event loop until `done` (or 15 s passed).
    static bool waitFor(const std::function<bool()>& done) {
        pumpUntil(done);
        return done();
    }

    // A failed save marks the test as failed but leaves only this function, so the caller carries
    // on.
    void savePng(const QString& area, const QString& file) {
        settle();
        ASSERT_TRUE(window->grab().save(outputDir(area) + QLatin1Char('/') + file)) << file.toStdString();
    }

    RecordingUi ui;
    std::unique_ptr<QWidget> window;
    kit::OverlayLayer* layer = nullptr;
};

}  // namespace settingstest
