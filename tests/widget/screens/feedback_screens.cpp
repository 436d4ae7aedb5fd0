// The feedback centre: the form with files and logs, its dialogs, the list, a detail with
// replies and the image preview.
#include "feedback_dialog_shots.h"
#include "feedback_fixture.h"
#include "feedback_scene.h"
#include "pump.h"
#include "shots.h"

#include "shared/base/app_environment.h"
#include "shared/base/common_ui.h"
#include "shared/common/i18n/languages.h"
#include "shared/common/utils/network_watch.h"
#include "shared/common/widgets/image/app_image_uploader.h"
#include "shared/common/widgets/ui/app_common_ui.h"
#include "shared/modules/feedback/common_feedback_detail_widget.h"
#include "shared/modules/feedback/common_feedback_list_widget.h"
#include "shared/modules/feedback/common_feedback_submit_widget.h"
#include "shared/modules/feedback/feedback_confirm_dialog.h"
#include "shared/modules/feedback/feedback_image_preview_dialog.h"
#include "shared/modules/feedback/feedback_log_config_dialog.h"
#include "shared/modules/feedback/feedback_panel_widget.h"

#include "engine/binary_messenger.h"
#include "kit/async.h"
#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace feedbacktest;
using namespace doro;

namespace {

// Encodes a plain image in memory. The buffer writes straight into out, and the format is named
// because there is no file name to derive it from.
QByteArray png(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

class FeedbackScreens : public FeedbackFixture, protected FeedbackScene {
protected:
    void SetUp() override {
        // The fixture comes first, since the scene is built with its client.
        FeedbackFixture::SetUp();
        buildScene(client.get(), std::make_shared<AppCommonUi>());
        screens::setLanguage(QStringLiteral("en"));
    }
    void TearDown() override {
        // The scene goes before the fixture: it was given only a raw pointer to the client, which
        // the fixture holds.
        tearDownScene(10);
        FeedbackFixture::TearDown();
    }
    static void settleUntil(const std::function<bool()>& done) {
        // Waits for a condition and not for a fixed time, as the list, the detail and the image
        // are loaded asynchronously. Deferred deletes are delivered along the way, so widgets that
        // have been replaced are really gone.
        dorotest::pumpUntil(done, 15000, {.maxMs = 10, .deferredDeletes = true});
        screens::settle();
    }
    QWidget* find(const QString& name) const { return host.findChild<QWidget*>(name); }
    // Settles before the lookup so that widgets made by the previous step exist and are laid out,
    // and again after the click. A failed ASSERT here leaves only this helper; the calling test
    // goes on.
    void click(const QString& name) {
        screens::settle();
        QWidget* w = find(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        screens::settle();
    }
    void save(const QString& name, const QString& lang) {
        EXPECT_TRUE(screens::save(&host, QStringLiteral("feedback"), name, lang)) << name.toStdString();
    }
    void openPanel() {
        // The panel gets host as its parent but is owned by the unique_ptr, so it has to be reset
        // before host is destroyed.
        panel = std::make_unique<FeedbackPanelWidget>(
            doro::FeedbackServices{NetworkWatch::instance(), kit::Translations::instance(), kit::Clock::instance(),
                                   client.get()},
            [] {}, [](FeedbackPanelWidget::CanExit) {}, &host);
        panel->setGeometry(0, 0, 384, 732);
        // A new child is stacked above its siblings, so the panel is lowered or it would cover the
        // dialogs shown on the same host.
        panel->lower();
        panel->show();
        screens::settle();
    }
    // Submits one feedback through the repository, as the form would, and then adds the given
    // number of replies; zero adds none.
    void seedFeedback(const std::string& content, int replies, bool withShot) {
        net::FeedbackDraft draft;
        draft.type = net::FeedbackType::fault;
        draft.content = QString::fromStdString(content);
        if (withShot) {
            auto item = std::make_shared<UploadItem>();
            item->status = UploadStatus::success;
            // The file is stored directly and the item marked as uploaded, so submit() finds a
            // finished upload with a file id and has nothing left to send.
            item->fileId =
                QString::fromStdString(flows->storeFile("shot.png", png(400, 300, Qt::darkCyan).toStdString()));
            draft.images = {item};
        }
        QCoro::waitFor(repo->submit(draft));
        // The feedback just submitted is the last one in the store, which holds only because
        // waitFor() has seen the submit through.
        const std::string id = flows->feedbacks().back().id();
        // The index starts at 0 and the text at 1: three replies read "Reply number 1" to "Reply
        // number 3".
        for (int i = 0; i < replies; ++i) flows->addAdminReply(id, "Reply number " + std::to_string(i + 1));
    }
};

TEST_F(FeedbackScreens, EveryScreenAndDialog) {
    seedFeedback("Nothing yet", 0, false);
    // The loop below opens the first card and then looks for replies and an attachment, so this
    // entry, and not the plain one above, has to be listed first.
    seedFeedback("The tunnel drops after sleep; see the screenshot.", 3, true);
    const QString good = writeFile(QStringLiteral("good.png"), png(120, 90, QColor(0x16, 0x77, 0xFF)));
    for (const QString& lang : screens::languages()) {
        screens::setLanguage(lang);
        openPanel();
        save(QStringLiteral("form_empty"), lang);
        auto* c = panel->newForm()->controller();
        // One item for each state a file can show in the form: finished, with a real picture
        // behind it; untouched, with the status it is created with; and failed.
        auto ok = std::make_shared<UploadItem>();
        ok->localPath = good;
        ok->status = UploadStatus::success;
        auto uploading = std::make_shared<UploadItem>();
        auto failed = std::make_shared<UploadItem>();
        failed->status = UploadStatus::failed;
        c->images.assign({ok, uploading, failed});
        c->onTypeChanged(FeedbackType::fault);
        QCoro::waitFor(c->uploadLogFiles(30, 3));
        save(QStringLiteral("form_files_and_logs"), lang);
        // No text has been entered and one of the files has failed, so this captures how the form
        // answers a submit in that state.
        QCoro::waitFor(c->submit());
        save(QStringLiteral("form_submit_error"), lang);

        // Spawned and not awaited: the coroutine lasts as long as the dialog is open, so waiting
        // for it would block before the picture could be taken.
        kit::spawn(FeedbackLogConfigDialog::show(true, &host, 3, 30, {},
                                                 [](int, int) -> QCoro::Task<bool> { co_return false; }));
        save(QStringLiteral("log_dialog"), lang);
        layer->closeAllDialogs();
        forEachConfirmDialog(layer, [&](const QString& name) { save(QStringLiteral("confirm_") + name, lang); });

        click(QStringLiteral("feedback.panel.my_feedback"));
        // Opening the list starts a load, so the list widget is waited for before the picture and
        // before its cards are looked up.
        settleUntil([&] { return find(QStringLiteral("feedback.my_feedback.list")) != nullptr; });
        save(QStringLiteral("list"), lang);
        auto cards = host.findChildren<QWidget*>(QStringLiteral("feedback.my_feedback.item"));
        ASSERT_FALSE(cards.isEmpty());
        QTest::mouseClick(cards[0], Qt::LeftButton, {}, cards[0]->rect().center());
        settleUntil([&] { return find(QStringLiteral("feedback.my_feedback.replies")) != nullptr; });
        save(QStringLiteral("detail"), lang);
        click(QStringLiteral("feedback.my_feedback.replies.toggle"));
        save(QStringLiteral("detail_replies"), lang);
        click(QStringLiteral("feedback.my_feedback.attachments.view"));
        // The dialog may not exist yet, hence the null check. Any phase other than pending ends
        // the wait, so a failed load is captured too and does not run into the time limit.
        settleUntil([&] {
            auto* p = host.findChild<FeedbackImagePreviewDialog*>(QStringLiteral("feedback.preview.dialog"));
            return p && p->fullPhase(0) != FeedbackImagePreviewDialog::Phase::pending;
        });
        save(QStringLiteral("image_preview"), lang);
        // The preview lies over the panel, so it is closed before the supplement button beneath is
        // clicked.
        click(QStringLiteral("feedback.preview.close"));
        click(QStringLiteral("feedback.my_feedback.supplement"));
        save(QStringLiteral("form_follow_up"), lang);
        // Dropping the panel makes the next round build a new one, with its texts in the next
        // language and a form without the files and logs added here.
        panel.reset();
        screens::settle();
    }
    screens::setLanguage(QStringLiteral("en"));
}

}  // namespace
