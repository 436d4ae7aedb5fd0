// The feedback screens offscreen over a fake manager: pages by automation id, the panel's back
// rules, filters, replies, delete, the preview queue, and every screen rendered in zh and en.
#include "feedback_dialog_shots.h"
#include "feedback_fixture.h"
#include "feedback_scene.h"
#include "pump.h"

#include "shared/base/app_environment.h"
#include "shared/base/common_ui.h"
#include "shared/common/i18n/languages.h"
#include "shared/common/utils/network_watch.h"
#include "shared/common/widgets/image/app_image_uploader.h"
#include "shared/modules/feedback/common_feedback_detail_widget.h"
#include "shared/modules/feedback/common_feedback_list_widget.h"
#include "shared/modules/feedback/common_feedback_submit_widget.h"
#include "shared/modules/feedback/feedback_confirm_dialog.h"
#include "shared/modules/feedback/feedback_file_picker.h"
#include "shared/modules/feedback/feedback_image_preview_dialog.h"
#include "shared/modules/feedback/feedback_log_config_dialog.h"
#include "shared/modules/feedback/feedback_panel_widget.h"
#include "shared/modules/feedback/pager_slide.h"
#include "vexa_components/components/m_button/m_button_item.h"

#include "plugins/file_selector/file_selector_plugin.h"

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "kit/async.h"
#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QWheelEvent>

#include <optional>

using namespace feedbacktest;
using namespace doro;

namespace {

// The folder for the rendered images: the environment variable if it is set and not empty,
// otherwise a folder under the system's temporary directory. It is created on demand, and an
// existing one is kept, so a new run overwrites images of the same name.
QString outputDir() {
    QString dir = qEnvironmentVariable("DORO_TEST_OUTPUT_DIR");
    if (dir.isEmpty()) dir = QDir::temp().filePath(QStringLiteral("doro-test-output"));
    dir += QStringLiteral("/feedback");
    QDir().mkpath(dir);
    return dir;
}

// Encodes a single-colour image in memory. The buffer writes straight into the returned array and
// must be open before the image is saved to it.
QByteArray png(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Stands in for the app's common dialogs and toasts. Toasts are recorded as "kind:text|id", with
// nothing after the bar when there is no id; dialogs and the loading indicator do nothing. The
// list is not owned and has to outlive this object.
class ToastUi : public CommonUi {
public:
    QStringList* toasts;
    explicit ToastUi(QStringList* t) : toasts(t) {}
    void showKnowDialog(QWidget*, const std::optional<QString>&, const QString&, bool) override {}
    void showWarningDialog(QWidget*, const QString&, const QString&, const std::optional<QString>&,
                           const std::optional<QString>&, CommonDialogKind, bool) override {}
    void showConfirmUnbindDialog(QWidget*, const QString&, const QString&, bool) override {}
    void showDeleteAccountDialog(QWidget*, const std::optional<QString>&, const QString&, const std::optional<QString>&,
                                 CommonDialogKind, bool) override {}
    void showLoading(std::function<void()>) override {}
    void hideLoading() override {}
    void showNormalToast(const QString& text, const std::optional<QString>& id) override {
        *toasts << QStringLiteral("normal:") + text + u'|' + id.value_or(QString());
    }
    void showErrorToast(const QString& text, const std::optional<QString>& id) override {
        *toasts << QStringLiteral("error:") + text + u'|' + id.value_or(QString());
    }
};

// Joins the repository fixture, which supplies the fake manager and the client, with the scene
// that holds the host window and its overlay layer. Tests act on widgets by object name and then
// check the widgets, the recorded toasts or the fake's data.
class FeedbackScreensTest : public FeedbackFixture, protected FeedbackScene {
protected:
    void SetUp() override {
        FeedbackFixture::SetUp();
        // Needs the client, which exists only after the base SetUp() has run.
        buildScene(client.get(), std::make_shared<ToastUi>(&toasts));
        // The tests compare English texts, so the language is pinned here, whatever was set
        // before.
        kit::Translations::instance().setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        // The reverse of SetUp(): the widgets that use the client go before the fixture that owns
        // it.
        tearDownScene(5);
        FeedbackFixture::TearDown();
    }

    // Runs the event loop for some rounds and also carries out deferred deletions. Without those,
    // a closed dialog would still be found by name and the checks for nullptr would fail.
    static void settle(int rounds = 5) { dorotest::settle(rounds, {.deferredDeletes = true}); }
    // For results that arrive over the network or from another event. It hands no result back, so
    // a test has to assert the awaited state again afterwards.
    static void settleUntil(const std::function<bool()>& done) {
        dorotest::pumpUntil(done, 15000, {.maxMs = 10, .deferredDeletes = true});
        settle();
    }

    template <class T = QWidget>
    T* find(const QString& name) const {
        // Searches the whole tree under the host and gives the first match of that type and name,
        // or nullptr. Widgets that share a name, such as list items, need findChildren() instead.
        return host.findChild<T*>(name);
    }
    // Settles before the lookup so that pending rebuilds and layouts are done, and again after the
    // click so that its effects can be checked at once. A failed assertion leaves just this
    // helper, not the calling test.
    void click(const QString& name) {
        settle();
        QWidget* w = find(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // Settles first, so a dialog spawned or a language changed right before the call is already on
    // the image.
    void save(const QString& file) {
        settle();
        ASSERT_TRUE(host.grab().save(outputDir() + u'/' + file)) << file.toStdString();
    }
    // Changes the shared translations instance, so open widgets are affected as well; a test that
    // goes on to compare English text must switch back.
    void setLanguage(bool chinese) {
        kit::Translations::instance().setLocale(chinese ? QLocale(QLocale::Chinese, QLocale::China)
                                                        : QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void openPanel() {
        // The close callback merely counts, so the panel stays alive after a "close" and one test
        // can go through several of them. The exit check that the panel hands over is kept for the
        // tests to call directly. A panel from an earlier call is destroyed once the new one has
        // been built.
        panel = std::make_unique<FeedbackPanelWidget>(
            FeedbackServices{NetworkWatch::instance(), kit::Translations::instance(), kit::Clock::instance(),
                             client.get()},
            [this] { ++closes; }, [this](FeedbackPanelWidget::CanExit check) { canExit = std::move(check); }, &host);
        panel->setGeometry(0, 0, 384, 732);
        // Puts the panel beneath the siblings already in the host, so it does not cover the
        // overlay.
        panel->lower();
        panel->show();
        settle();
    }
    // Answers the file-selector channel with `paths`.
    void answerPicker(QStringList paths) {
        engine::MethodChannel channel(hub.nativeSide(), QString::fromLatin1(FeedbackFilePicker::kChannel));
        // The paths are captured by value because the handler runs at a later click, when this
        // function has long returned. A second call gives the next picks a new answer.
        channel.setMethodCallHandler([paths](const engine::MethodCall&, const engine::MethodResult& result) {
            QVariantList list;
            for (const QString& p : paths) list << p;
            result.success(list);
        });
    }
    // Creates an entry through the repository, then adds the admin's replies directly in the fake.
    // The screenshot is stored directly too, so seeding leaves no UploadFile call. Returns the id
    // of the newest entry, which is the one just submitted.
    std::string seedFeedback(const std::string& content, int replies, bool withShot) {
        net::FeedbackDraft draft;
        draft.type = net::FeedbackType::fault;
        draft.content = QString::fromStdString(content);
        if (withShot) {
            auto item = std::make_shared<UploadItem>();
            item->status = UploadStatus::success;
            item->fileId =
                QString::fromStdString(flows->storeFile("shot.png", png(400, 300, Qt::darkCyan).toStdString()));
            draft.images = {item};
        }
        QCoro::waitFor(repo->submit(draft));
        const std::string id = flows->feedbacks().back().id();
        for (int i = 0; i < replies; ++i) flows->addAdminReply(id, "Reply number " + std::to_string(i + 1));
        return id;
    }

    // The panel's own check whether it may be left, handed over when the panel is built.
    FeedbackPanelWidget::CanExit canExit;
    // How often the panel asked to be closed.
    int closes = 0;
    // Filled by ToastUi in the form "kind:text|id", oldest first.
    QStringList toasts;
};

// The clean form closes without a question. After text is typed, the same button opens the leave
// dialog, and cancelling it must neither close the panel nor lose the text.
TEST_F(FeedbackScreensTest, BackOnTheFormClosesAtOnceWhenCleanAndAsksWhenDirty) {
    openPanel();
    ASSERT_TRUE(canExit);
    click(QStringLiteral("feedback.panel.back"));
    EXPECT_EQ(closes, 1);

    auto* input = find<QPlainTextEdit>(QStringLiteral("feedback.description.input"));
    ASSERT_NE(input, nullptr);
    input->setPlainText(QStringLiteral("Something broke"));
    settle();
    // "Something broke" has 15 characters, the space included.
    EXPECT_EQ(find<QLabel>(QStringLiteral("feedback.description.counter"))->text(), QStringLiteral("15/500"));
    click(QStringLiteral("feedback.panel.back"));
    ASSERT_NE(find(QStringLiteral("feedback.leave.dialog")), nullptr);
    click(QStringLiteral("feedback.leave.cancel"));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(find(QStringLiteral("feedback.leave.dialog")), nullptr);

    // The check while the list shows: true without a dialog, though the form holds text.
    click(QStringLiteral("feedback.panel.my_feedback"));
    EXPECT_EQ(panel->page(), 1);
    EXPECT_TRUE(QCoro::waitFor(canExit()));
    click(QStringLiteral("feedback.panel.back"));
    EXPECT_EQ(panel->page(), 0);
    // Going to the list and back keeps the form and its text, so it is still dirty for the last
    // step.
    EXPECT_EQ(input->toPlainText(), QStringLiteral("Something broke"));

    // Spawned rather than awaited: back() ends only when the dialog is answered, and the answer
    // comes from the click below. Waiting here would block the test before that click.
    kit::spawn(panel->back());
    settle();
    click(QStringLiteral("feedback.leave.confirm"));
    EXPECT_EQ(closes, 2);
}

// The success and warning marks are drawn (a check and an exclamation mark in a circle of their colour),
// and title and message stand beside them.
TEST_F(FeedbackScreensTest, ConfirmDialogMarksAreDrawnBesideTitleAndMessage) {
    const struct {
        doro::FeedbackDialogIcon icon;
        const char* mark;
        QColor colour;
    } cases[] = {{doro::FeedbackDialogIcon::success, "t.icon.success", QColor(0x52, 0xC4, 0x1A)},
                 {doro::FeedbackDialogIcon::warning, "t.icon.warning", QColor(0xFA, 0xAD, 0x14)}};
    for (const auto& c : cases) {
        doro::FeedbackConfirmDialog dialog(QStringLiteral("Title"), QStringLiteral("Message"), QStringLiteral("No"),
                                           QStringLiteral("Yes"), QStringLiteral("t"), c.icon, false);
        // The class has a static show() of its own that hides QWidget's, so the widget's version
        // is reached through the base type.
        static_cast<QWidget&>(dialog).show();
        settle();
        auto* mark = dialog.findChild<QLabel*>(QString::fromLatin1(c.mark));
        ASSERT_NE(mark, nullptr) << c.mark;
        const QImage drawn = mark->grab().toImage();
        EXPECT_EQ(drawn.pixelColor(12, 3).rgb(), c.colour.rgb()) << c.mark;  // the ring's top
        // right() is the last column inside the mark, so + 1 gives its outer edge; the 12 is the
        // gap to the text. Title and message must both start there.
        const int textLeft = mark->geometry().right() + 1 + 12;
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("t.title"))->x(), textLeft);
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("t.body"))->x(), textLeft);
    }
}

// A confirm dialog opens on the overlay of the window it is asked from, not on the app's, and its
// buttons close it there.
TEST_F(FeedbackScreensTest, ConfirmDialogOpensOnTheLayerOfItsOwnWindow) {
    QWidget other;
    other.resize(384, 732);
    // A child of the other window, so it is destroyed with it and needs no delete.
    auto* otherLayer = new kit::OverlayLayer(&other);
    auto* inside = new QWidget(&other);
    other.show();
    std::optional<bool> answer;
    // The widget and the result are passed as arguments, not captured. The lambda object is gone
    // at the end of this statement while the coroutine is still suspended, so captures would
    // dangle; parameters live in the coroutine's frame. The referenced result belongs to the test
    // and outlasts the dialog.
    kit::spawn([](QWidget* context, std::optional<bool>& out) -> QCoro::Task<> {
        out = co_await doro::FeedbackConfirmDialog::show(context, QStringLiteral("Title"), QStringLiteral("Message"),
                                                         QStringLiteral("No"), QStringLiteral("Yes"),
                                                         QStringLiteral("t"));
    }(inside, answer));
    settle();
    auto* confirm = otherLayer->findChild<QPushButton*>(QStringLiteral("t.confirm"));
    ASSERT_NE(confirm, nullptr);
    // The app's own layer must stay without the dialog, although it is the one the other tests
    // use.
    EXPECT_EQ(layer->findChild<QPushButton*>(QStringLiteral("t.confirm")), nullptr);
    confirm->click();
    settle();
    // An empty value would mean that the dialog has not been answered yet, so the comparison also
    // proves that the task has finished.
    EXPECT_EQ(answer, std::optional<bool>(true));
    EXPECT_EQ(otherLayer->findChild<QPushButton*>(QStringLiteral("t.confirm")), nullptr);
}

// While the form is being sent the submit button is the app button in its loading state.
TEST_F(FeedbackScreensTest, TheSubmitButtonShowsItsSpinnerWhileSending) {
    openPanel();
    auto* c = panel->newForm()->controller();
    ASSERT_NE(c, nullptr);
    // Looks the button up anew at each use, so no pointer is held across a change of state that
    // may rebuild it.
    auto button = [&] { return find<vexa::MButtonItem>(QStringLiteral("feedback.submit.button")); };
    ASSERT_NE(button(), nullptr);
    EXPECT_FALSE(button()->inputs().loading);
    EXPECT_EQ(button()->height(), 44);
    // Sets the controller's flag directly, so the loading state can be held for as long as needed
    // without a request being sent.
    c->submitting.set(true);
    settle();
    ASSERT_NE(button(), nullptr);
    EXPECT_TRUE(button()->inputs().loading);
    c->submitting.set(false);
    settle();
    EXPECT_FALSE(button()->inputs().loading);

    // The form's scroll bar is slim: the form keeps all but 4 px of the page's width.
    auto* body = find(QStringLiteral("feedback.form.body"));
    ASSERT_NE(body, nullptr);
    // The content of a scroll area sits in its viewport, so the area itself is two parents up.
    auto* area = qobject_cast<QScrollArea*>(body->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    EXPECT_LE(area->verticalScrollBar()->sizeHint().width(), 4);
}

// The pager's move: 180 ms, easing out (past half way at half time), then the slide is gone.
TEST(FeedbackPagerSlide, MovesIn180MsEasingOut) {
    // The slide takes its time from the shared clock, so the test decides how far it has moved,
    // independent of real time.
    kit::FakeClock clock;
    kit::Clock::setInstance(&clock);
    {
        // The inner block destroys the slide and the pager while the fake clock is still
        // installed.
        QWidget pager;
        pager.resize(200, 100);
        pager.show();
        doro::PagerSlide slide(&pager);
        QPixmap from(200, 100);
        from.fill(Qt::red);
        QPixmap to(200, 100);
        to.fill(Qt::blue);
        slide.run(from, to, true);
        EXPECT_TRUE(slide.isVisible());
        // Half of the 180 ms. A linear move would stand at exactly 0.5, so a value above it shows
        // the easing.
        clock.advance(90);
        EXPECT_GT(slide.progress(), 0.5);
        EXPECT_LT(slide.progress(), 1.0);
        // Mid-move the new page has come in from the right.
        const QImage drawn = slide.grab().toImage();
        // The far right column already belongs to the new page and the far left one still shows
        // the old page, which fixes the direction as well as the state.
        EXPECT_EQ(drawn.pixelColor(199, 50).rgb(), QColor(Qt::blue).rgb());
        EXPECT_EQ(drawn.pixelColor(2, 50).rgb(), QColor(Qt::red).rgb());
        // 90 + 110 = 200 ms, past the end of the move.
        clock.advance(110);  // the first frame after 180 ms ends it
        EXPECT_FALSE(slide.isRunning());
        EXPECT_FALSE(slide.isVisible());
    }
    // The fake clock is a local of this test; leaving it installed would give later tests a
    // dangling pointer.
    kit::Clock::setInstance(nullptr);
}

TEST_F(FeedbackScreensTest, TheDescriptionCountsGraphemesAndRefusesThe501st) {
    openPanel();
    auto* input = find<QPlainTextEdit>(QStringLiteral("feedback.description.input"));
    // The family is three emoji held together by two joiners: 8 UTF-16 units but one grapheme.
    // With "a" and "b" the counter must show 3, where the string's size would be 10.
    input->setPlainText(QString::fromUtf8("👩‍👩‍👧ab"));
    settle();
    EXPECT_EQ(find<QLabel>(QStringLiteral("feedback.description.counter"))->text(), QStringLiteral("3/500"));
    input->setPlainText(QString(501, u'x'));
    settle();
    // The text over the limit is cut to 500 instead of being rejected as a whole, and the
    // controller must hold the same cut text as the input.
    EXPECT_EQ(input->toPlainText().size(), 500);
    EXPECT_EQ(panel->newForm()->controller()->content.value().size(), 500);
    const int h = input->height();
    // The input grows with its text but stays between 120 and 240 pixels, and clearing it must not
    // shrink it below the lower bound.
    EXPECT_GE(h, 120);
    EXPECT_LE(h, 240);
    input->clear();
    settle();
    EXPECT_GE(input->height(), 120);
}

TEST_F(FeedbackScreensTest, TheScreenshotButtonOpensTheHostsFileDialogAndACancelAddsNothing) {
    // Registered before the click, as it is what answers the picker's request. It has to live
    // until the dialog is closed.
    file_selector::FileSelectorPlugin plugin(hub.nativeSide());
    openPanel();
    // Cancelled: nothing is added.
    click(QStringLiteral("feedback.upload.screenshot.button"));
    settleUntil([&] { return plugin.openDialog() != nullptr; });
    ASSERT_NE(plugin.openDialog(), nullptr);
    // Several existing files can be chosen at once, which fits a form that takes more than one
    // screenshot.
    EXPECT_EQ(plugin.openDialog()->fileMode(), QFileDialog::ExistingFiles);
    ASSERT_FALSE(plugin.openDialog()->nameFilters().isEmpty());
    EXPECT_TRUE(plugin.openDialog()->nameFilters().first().contains(QStringLiteral("*.png")));
    plugin.openDialog()->reject();
    // Waits until the dialog is really gone, so the answer to the cancelled pick has had its
    // chance to reach the form before the count is read.
    settleUntil([&] { return plugin.openDialog() == nullptr; });
    auto* c = panel->newForm()->controller();
    EXPECT_EQ(c->images.size(), 0);
}

TEST(FileSelectorFilters, OnlyPlainExtensionsReachTheDialog) {
    // A leading dot is removed and the case lowered, so ".JPG" becomes "*.jpg". Entries with
    // blanks, wildcards, brackets or slashes are dropped, and a group with nothing left disappears
    // with its label. Brackets also go from labels, because Qt reads the part in brackets as the
    // pattern list.
    const QVariantList groups{
        QVariantMap{{"label", "images"}, {"extensions", QStringList{"png", ".JPG", "we bp", "*", "x)y"}}},
        QVariantMap{{"label", "none"}, {"extensions", QStringList{"../etc"}}},
        QVariantMap{{"label", "(docs)"}, {"extensions", QStringList{"pdf"}}},
    };
    EXPECT_EQ(file_selector::FileSelectorPlugin::nameFilters(groups),
              (QStringList{QStringLiteral("images (*.png *.jpg)"), QStringLiteral("docs (*.pdf)")}));
}

TEST_F(FeedbackScreensTest, PickingChecksTypeAndSizeAndTheAddTileFollowsTheCount) {
    openPanel();
    const QString ok1 = writeFile(QStringLiteral("one.png"), png(40, 30, Qt::red));
    const QString ok2 = writeFile(QStringLiteral("two.jpg"), png(40, 30, Qt::green));
    // One byte over the cap of 5242880, and not an image at all; it must be turned away for its
    // size.
    const QString big = writeFile(QStringLiteral("big.png"), QByteArray(5242881, 'x'));
    const QString pdf = writeFile(QStringLiteral("doc.pdf"), QByteArray("pdf"));
    // The order matters for the toasts: the PDF is met before the big file, so the type error
    // comes first. The good file after them shows that a refused one does not end the pick.
    answerPicker({ok1, pdf, big, ok2});
    click(QStringLiteral("feedback.upload.screenshot.button"));
    auto* c = panel->newForm()->controller();
    // Uploads run on after the items appear, so the wait covers both the count and their leaving
    // the uploading state.
    settleUntil([&] {
        return c->images.size() == 2 && c->images.at(1)->status != UploadStatus::uploading &&
               c->images.at(0)->status != UploadStatus::uploading;
    });
    ASSERT_EQ(c->images.size(), 2);
    EXPECT_EQ(c->images.at(0)->status, UploadStatus::success);
    ASSERT_EQ(toasts.size(), 2);
    EXPECT_TRUE(toasts[0].startsWith(QStringLiteral("error:Only PNG, JPG, JPEG, and WEBP files are supported.")))
        << toasts[0].toStdString();
    EXPECT_TRUE(toasts[1].startsWith(QStringLiteral("error:Each file must be 5 MB or smaller.")))
        << toasts[1].toStdString();
    EXPECT_EQ(find<QLabel>(QStringLiteral("feedback.upload.screenshot.count"))->text(), QStringLiteral("2/5"));

    // Three more fill the grid; the add tile goes, and comes back after a delete.
    answerPicker({ok1, ok2, ok1, ok2});
    click(QStringLiteral("feedback.upload.screenshot.button"));
    settleUntil([&] { return c->images.size() == 5 && c->images.at(4)->status != UploadStatus::uploading; });
    EXPECT_EQ(c->images.size(), 5);
    EXPECT_TRUE(toasts.last().startsWith(QStringLiteral("normal:You can upload up to 5 screenshots.")));
    // The part after the bar is the toast's id, here present, unlike in the plain success
    // messages.
    EXPECT_TRUE(toasts.last().endsWith(QStringLiteral("|feedback.upload.screenshot.limit.error")));
    settle();
    EXPECT_EQ(find(QStringLiteral("feedback.upload.screenshot.button")), nullptr);
    c->removeImage(0);
    settle();
    EXPECT_NE(find(QStringLiteral("feedback.upload.screenshot.button")), nullptr);
}

TEST_F(FeedbackScreensTest, TheLogSwitchOpensTheDialogAndCancelKeepsItOff) {
    openPanel();
    // The log section belongs to the fault type, so the type is chosen before the section is used.
    click(QStringLiteral("feedback.type.fault"));
    ASSERT_TRUE(find(QStringLiteral("feedback.upload.log.section"))->isVisible());
    click(QStringLiteral("feedback.upload.log.button"));
    ASSERT_NE(find(QStringLiteral("feedback.upload.log.dialog")), nullptr);
    settle();
    // The range options wrap rather than squeeze: each shows its whole label.
    for (int days : {1, 3, 7}) {
        auto* chip = find<QPushButton>(QStringLiteral("feedback.upload.log.range.%1").arg(days));
        ASSERT_NE(chip, nullptr);
        // The text's own width plus 32 pixels is the least a chip may have without cutting its
        // label.
        EXPECT_GE(chip->width(), chip->fontMetrics().horizontalAdvance(chip->text()) + 32) << days;
    }
    click(QStringLiteral("feedback.upload.log.cancel"));
    EXPECT_FALSE(panel->newForm()->controller()->logEnabled.value());
    // The button must follow the controller: a click alone may not leave it checked once the
    // dialog was cancelled.
    EXPECT_FALSE(find<QAbstractButton>(QStringLiteral("feedback.upload.log.button"))->isChecked());

    click(QStringLiteral("feedback.upload.log.button"));
    click(QStringLiteral("feedback.upload.log.range.3"));
    click(QStringLiteral("feedback.upload.log.expire.30"));
    click(QStringLiteral("feedback.upload.log.confirm"));
    settle();
    EXPECT_EQ(find(QStringLiteral("feedback.upload.log.dialog")), nullptr);
    EXPECT_TRUE(panel->newForm()->controller()->logEnabled.value());
    EXPECT_EQ(find<QLabel>(QStringLiteral("feedback.upload.log.readout"))->text(),
              QStringLiteral("Range: Past 3 days\nExpires: 30 days"));
    // Confirming has turned the switch on and shown the readout, yet no file was sent to the
    // manager in this run.
    EXPECT_EQ(manager->callCount("UploadFile"), 0);
}

TEST_F(FeedbackScreensTest, ListFiltersDetailRepliesFollowUpAndDelete) {
    seedFeedback("Pending one", 0, false);
    // Seeded second, so it is the last entry in the fake's list; the reply count further down
    // relies on that.
    const std::string replied = seedFeedback("Answered one with three replies", 3, true);
    openPanel();
    click(QStringLiteral("feedback.panel.my_feedback"));
    settleUntil([&] { return find(QStringLiteral("feedback.my_feedback.list")) != nullptr; });
    EXPECT_EQ(host.findChildren<QWidget*>(QStringLiteral("feedback.my_feedback.item")).size(), 2);
    click(QStringLiteral("feedback.my_feedback.tab.replied"));
    // Collected after the tab click, since filtering changes which item widgets exist.
    auto items = host.findChildren<QWidget*>(QStringLiteral("feedback.my_feedback.item"));
    ASSERT_EQ(items.size(), 1);
    EXPECT_NE(items[0]->findChild<QLabel*>(QStringLiteral("feedback.my_feedback.item.status.replied")), nullptr);

    QTest::mouseClick(items[0], Qt::LeftButton, {}, items[0]->rect().center());
    settleUntil([&] { return find(QStringLiteral("feedback.my_feedback.replies")) != nullptr; });
    EXPECT_EQ(panel->page(), 2);
    // Collapsed, the detail shows two of the three replies; the toggle brings the third.
    EXPECT_EQ(host.findChildren<QWidget*>(QStringLiteral("feedback.my_feedback.reply.item")).size(), 2);
    auto* toggle = find<QPushButton>(QStringLiteral("feedback.my_feedback.replies.toggle"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), QStringLiteral("View More"));
    click(QStringLiteral("feedback.my_feedback.replies.toggle"));
    EXPECT_EQ(host.findChildren<QWidget*>(QStringLiteral("feedback.my_feedback.reply.item")).size(), 3);
    EXPECT_EQ(find<QPushButton>(QStringLiteral("feedback.my_feedback.replies.toggle"))->text(),
              QStringLiteral("Collapse"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("feedback.my_feedback.attachments.count"))->text(),
              QStringLiteral("1 screenshot"));

    // Follow-up: sent, back on the reloaded detail, collapsed again.
    click(QStringLiteral("feedback.my_feedback.supplement"));
    EXPECT_EQ(panel->page(), 3);
    auto* input = find<QPlainTextEdit>(QStringLiteral("feedback.my_feedback.supplement.input"));
    ASSERT_NE(input, nullptr);
    // A follow-up belongs to an existing entry, so its form offers no type to choose.
    EXPECT_EQ(panel->followUpForm()->findChild<QWidget*>(QStringLiteral("feedback.type.fault")), nullptr);
    input->setPlainText(QStringLiteral("More detail"));
    click(QStringLiteral("feedback.my_feedback.supplement.submit"));
    // Asks for the page and the replies together, because the page changes before the detail has
    // been loaded again.
    settleUntil([&] { return panel->page() == 2 && find(QStringLiteral("feedback.my_feedback.replies")) != nullptr; });
    EXPECT_EQ(panel->page(), 2);
    EXPECT_TRUE(toasts.contains(QStringLiteral("normal:Follow-up submitted.|")));
    // Three admin replies and the follow-up make 4.
    EXPECT_EQ(flows->feedbacks().back().replies_size(), 4);
    EXPECT_EQ(find<QPushButton>(QStringLiteral("feedback.my_feedback.replies.toggle"))->text(),
              QStringLiteral("View More"));

    // Delete: the confirmation, then back on the reloaded list without it.
    click(QStringLiteral("feedback.panel.delete"));
    ASSERT_NE(find(QStringLiteral("feedback.delete.dialog")), nullptr);
    click(QStringLiteral("feedback.delete.confirm"));
    // The replied filter is still on and its one entry has just been deleted, so the empty state
    // is what the reloaded list shows.
    settleUntil([&] { return panel->page() == 1 && find(QStringLiteral("feedback.my_feedback.empty")) != nullptr; });
    EXPECT_EQ(panel->page(), 1);
    EXPECT_TRUE(toasts.contains(QStringLiteral("normal:Feedback deleted.|")));
    // Checks the fake's data as well, so an entry that was merely hidden on screen would be
    // noticed.
    for (const auto& f : flows->feedbacks()) EXPECT_NE(f.id(), replied);
    // The replied filter survives the reload; all shows the rest.
    click(QStringLiteral("feedback.my_feedback.tab.all"));
    EXPECT_EQ(host.findChildren<QWidget*>(QStringLiteral("feedback.my_feedback.item")).size(), 1);
}

// Drives the dialog with a download function under the test's control, so the order of requests
// and the moment each full image arrives are both fixed by the test.
TEST_F(FeedbackScreensTest, ThePreviewLoadsThumbnailsAtOnceAndFullImagesInQueueOrder) {
    QList<QString> order;
    QList<FeedbackFile> files;
    for (int i = 0; i < 4; ++i)
        files << FeedbackFile{QStringLiteral("f%1").arg(i), QStringLiteral("img%1.png").arg(i), i != 2};
    QList<kit::Completer<QByteArray>> pendingFull;
    // Thumbnails are answered at once. A full image is noted in the order list and then held until
    // the test completes it, so exactly one point in the code decides when the queue may move on.
    auto download = [&](QString id, bool compressed) -> QCoro::Task<QByteArray> {
        if (compressed) co_return png(20, 30, Qt::gray);
        order << id;
        kit::Completer<QByteArray> c;
        // The list keeps a copy that completes the same wait as the local one; the index in this
        // list is therefore the index in the order list.
        pendingFull << c;
        co_return co_await c;
    };
    QList<FeedbackImagePreviewItem> items;
    for (const auto& f : files) items << FeedbackImagePreviewItem{f.id, f.name, std::nullopt, f.exists};
    auto* dialog = new FeedbackImagePreviewDialog(NetworkWatch::instance(), kit::Translations::instance(), items, true,
                                                  0, download);
    dialog->resize(host.size());
    kit::DialogOptions options;
    options.barrierDismissible = false;
    layer->openDialog(dialog, options);
    settle();
    // The close button is as wide as the column (the window less 2 x 110) and centred under it.
    auto* close = dialog->findChild<QWidget*>(QStringLiteral("feedback.preview.close"));
    ASSERT_NE(close, nullptr);
    // For a dialog 384 wide this is 384 - 220 = 164, below the upper bound of 343.
    EXPECT_EQ(close->width(), std::min(dialog->width() - 220, 343));
    EXPECT_EQ(close->geometry().center().x(), dialog->rect().center().x());
    // Full images load one at a time: while f0 is held, no other has been asked for.
    ASSERT_EQ(order, QList<QString>{QStringLiteral("f0")});
    // Item 2 is left out because it is marked as not existing, so no thumbnail is loaded for it.
    for (int i : {0, 1, 3}) EXPECT_EQ(dialog->thumbPhase(i), FeedbackImagePreviewDialog::Phase::done) << i;
    // Clicking 3 while 0 loads makes 3 the next one; the pager moves there in 180 ms, easing out.
    dialog->clickThumbnail(3);
    EXPECT_EQ(dialog->currentPage(), 3);
    ASSERT_NE(dialog->pagerSlide(), nullptr);
    EXPECT_TRUE(dialog->pagerSlide()->isRunning());
    // Ending f0 frees the queue, and the clicked f3 goes ahead of f1.
    pendingFull[0].complete(png(200, 150, Qt::red));
    settle();
    ASSERT_EQ(order, (QList<QString>{QStringLiteral("f0"), QStringLiteral("f3")}));
    // A failed image shows the load-failed block; a click on its thumbnail retries it.
    pendingFull[1].completeError(std::make_exception_ptr(net::FeedbackApiException(QStringLiteral("md5 mismatch"))));
    settle();
    EXPECT_EQ(dialog->fullPhase(3), FeedbackImagePreviewDialog::Phase::failed);
    EXPECT_NE(dialog->findChild<QWidget*>(QStringLiteral("feedback.preview.failed")), nullptr);
    save(QStringLiteral("preview_failed_en.png"));
    setLanguage(true);
    save(QStringLiteral("preview_failed_zh.png"));
    setLanguage(false);
    // 1 is next; 2 is not downloadable and is never asked for.
    ASSERT_EQ(order.size(), 3);
    EXPECT_EQ(order[2], QStringLiteral("f1"));
    // Clicked while f1 is still loading, so the retry has to wait for it: f3 appears a second time
    // in the order only after f1 is complete.
    dialog->clickThumbnail(3);
    pendingFull[2].complete(png(200, 150, Qt::blue));
    settle();
    ASSERT_EQ(order.size(), 4);
    EXPECT_EQ(order[3], QStringLiteral("f3"));
    pendingFull[3].complete(png(300, 200, Qt::darkGreen));
    settle();
    EXPECT_EQ(dialog->fullPhase(3), FeedbackImagePreviewDialog::Phase::done);
    save(QStringLiteral("preview_loaded_en.png"));

    // The wheel zooms about the pointer within its limits; a drag pans only a zoomed image, and
    // only as far as its edges; a double click goes back to the fitted size.
    auto* pager = dialog->findChild<QStackedWidget*>(QStringLiteral("feedback.preview.pager"));
    ASSERT_NE(pager, nullptr);
    auto* image = pager->currentWidget()->findChild<doro::ZoomPanImage*>(QStringLiteral("feedback.preview.image"));
    ASSERT_NE(image, nullptr);
    // Kept for comparison, as the double click further down must bring back exactly this
    // rectangle.
    const QRectF fitted = image->shownRect();
    const QPointF centre = QRectF(image->rect()).center();
    auto wheel = [&](int notches) {
        // One notch of a usual wheel is 120 in Qt's units; a negative count zooms out.
        QWheelEvent e(centre, image->mapToGlobal(centre), {}, QPoint(0, 120 * notches), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(image, &e);
    };
    auto drag = [&](QPointF by) {
        QTest::mousePress(image, Qt::LeftButton, {}, centre.toPoint());
        // Built by hand so that the event names the left button as held during the move, which is
        // what makes it a drag.
        QMouseEvent move(QEvent::MouseMove, centre + by, image->mapToGlobal(centre + by), Qt::NoButton, Qt::LeftButton,
                         {});
        QCoreApplication::sendEvent(image, &move);
        QTest::mouseRelease(image, Qt::LeftButton, {}, (centre + by).toPoint());
    };
    // At the fitted size there is nothing to pan, so the offset must stay zero.
    drag(QPointF(40, 0));
    EXPECT_EQ(image->offset(), QPointF());
    wheel(2);
    // One notch multiplies the scale by 1.2, so two give 1.2 x 1.2 = 1.44.
    EXPECT_NEAR(image->scale(), 1.44, 1e-9);
    // Twenty more would give a factor of about 55, far over the limit, so the scale must stop at
    // its maximum.
    wheel(20);
    EXPECT_DOUBLE_EQ(image->scale(), doro::ZoomPanImage::kMaxScale);
    // Far more than the image can move; the offset has to be held back so that no empty strip
    // opens at the left.
    drag(QPointF(10000, 10000));
    const QRectF shown = image->shownRect();
    EXPECT_GT(image->offset().x(), 0);
    EXPECT_NEAR(shown.left(), 0, 1e-6);  // the left edge stops at the area's edge
    QTest::mouseDClick(image, Qt::LeftButton, {}, centre.toPoint());
    EXPECT_DOUBLE_EQ(image->scale(), 1.0);
    EXPECT_EQ(image->shownRect(), fitted);
    wheel(-20);
    EXPECT_DOUBLE_EQ(image->scale(), doro::ZoomPanImage::kMinScale);
    image->reset();
    dialog->clickThumbnail(2);
    // Opening the missing item shows its own block and adds no request, so the count stays at 4.
    EXPECT_EQ(order.size(), 4);
    EXPECT_NE(dialog->findChild<QWidget*>(QStringLiteral("feedback.preview.notfound")), nullptr);
    save(QStringLiteral("preview_not_found_en.png"));
    setLanguage(true);
    save(QStringLiteral("preview_not_found_zh.png"));
    setLanguage(false);

    // A change of layout class closes it.
    host.resize(600, 732);
    dialog->resize(600, 732);
    settle();
    EXPECT_FALSE(layer->isDialogOpen());
    host.resize(384, 732);
}

// Walks through the screens once per language and writes an image of each state. The fake's data
// is shared by both rounds, so a round that empties the list has to seed it again at its end.
TEST_F(FeedbackScreensTest, RendersEveryScreenInChineseAndEnglish) {
    seedFeedback("Nothing yet", 0, false);
    const std::string id = seedFeedback("The tunnel drops after sleep; see the screenshot.", 3, true);
    const QString good = writeFile(QStringLiteral("good.png"), png(120, 90, QColor(0x16, 0x77, 0xFF)));
    for (bool chinese : {true, false}) {
        setLanguage(chinese);
        const QString lang = chinese ? QStringLiteral("zh") : QStringLiteral("en");
        openPanel();
        auto* c = panel->newForm()->controller();
        // Tiles in each state, and the description error.
        auto ok = std::make_shared<UploadItem>();
        ok->localPath = good;
        ok->status = UploadStatus::success;
        // Left at the status a new item starts with, which gives the tile still in progress.
        auto uploading = std::make_shared<UploadItem>();
        auto failed = std::make_shared<UploadItem>();
        failed->status = UploadStatus::failed;
        auto broken = std::make_shared<UploadItem>();
        // No file is written under this name, so the tile has a path it cannot show an image for.
        broken->localPath = dir.filePath(QStringLiteral("x.heic"));
        broken->status = UploadStatus::idle;
        // Puts the items in place directly; going through the picker would upload them and change
        // their states.
        c->images.assign({ok, uploading, failed, broken});
        c->onTypeChanged(FeedbackType::fault);
        // Takes 30 and then 3, while the dialog below is given 3 and then 30; the two calls use
        // opposite orders.
        QCoro::waitFor(c->uploadLogFiles(30, 3));
        // The form's text is still empty, so this brings up the description error that the image
        // is to show.
        QCoro::waitFor(c->submit());
        save(QStringLiteral("form_new_%1.png").arg(lang));

        // The log dialog, modal and sheet.
        kit::spawn(FeedbackLogConfigDialog::show(true, &host, 3, 30, {},
                                                 [](int, int) -> QCoro::Task<bool> { co_return false; }));
        save(QStringLiteral("log_dialog_modal_%1.png").arg(lang));
        // Closes the first variant before the second opens, so they do not lie on top of each
        // other in the next image.
        layer->closeAllDialogs();
        // With false the same dialog is built as a sheet. The callback answers false and is not
        // needed for the image.
        kit::spawn(FeedbackLogConfigDialog::show(false, &host, 1, 7, {},
                                                 [](int, int) -> QCoro::Task<bool> { co_return false; }));
        save(QStringLiteral("log_dialog_sheet_%1.png").arg(lang));
        layer->closeAllDialogs();

        // The three confirm dialogs.
        forEachConfirmDialog(layer,
                             [&](const QString& name) { save(QStringLiteral("confirm_%1_%2.png").arg(name, lang)); });

        // The list: items, then empty and error.
        click(QStringLiteral("feedback.panel.my_feedback"));
        settleUntil([&] { return find(QStringLiteral("feedback.my_feedback.list")) != nullptr; });
        save(QStringLiteral("list_items_%1.png").arg(lang));
        click(QStringLiteral("feedback.my_feedback.tab.replied"));
        click(QStringLiteral("feedback.my_feedback.tab.all"));

        // The detail, replies collapsed and expanded.
        auto cards = host.findChildren<QWidget*>(QStringLiteral("feedback.my_feedback.item"));
        ASSERT_FALSE(cards.isEmpty());
        // The wait that follows needs replies, so this relies on the first card being the entry
        // seeded with three of them, not the one without.
        QTest::mouseClick(cards[0], Qt::LeftButton, {}, cards[0]->rect().center());
        settleUntil([&] { return find(QStringLiteral("feedback.my_feedback.replies")) != nullptr; });
        save(QStringLiteral("detail_collapsed_%1.png").arg(lang));
        click(QStringLiteral("feedback.my_feedback.replies.toggle"));
        save(QStringLiteral("detail_expanded_%1.png").arg(lang));
        click(QStringLiteral("feedback.my_feedback.attachments.view"));
        settleUntil([&] {
            auto* p = find<FeedbackImagePreviewDialog>(QStringLiteral("feedback.preview.dialog"));
            // Also ends on a failed load, so that the check below reports it at once instead of
            // after the full waiting time.
            return p && p->fullPhase(0) != FeedbackImagePreviewDialog::Phase::pending;
        });
        auto* preview = find<FeedbackImagePreviewDialog>(QStringLiteral("feedback.preview.dialog"));
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->fullPhase(0), FeedbackImagePreviewDialog::Phase::done);
        EXPECT_NE(preview->findChild<QWidget*>(QStringLiteral("feedback.preview.image")), nullptr);
        save(QStringLiteral("preview_loaded_%1.png").arg(lang));
        click(QStringLiteral("feedback.preview.close"));
        click(QStringLiteral("feedback.my_feedback.supplement"));
        save(QStringLiteral("form_followup_%1.png").arg(lang));
        // The first step leads from the follow-up form to the detail, the second from there to the
        // list.
        click(QStringLiteral("feedback.panel.back"));
        click(QStringLiteral("feedback.panel.back"));
        // Set before the list is left and opened again, because that reopening is what makes it
        // load and run into the error.
        manager->setHandler("ListFeedbacksUnderAccount", [](const FakeManager::Call&) {
            return FakeManager::Reply::error(grpc::StatusCode::INVALID_ARGUMENT, "down");
        });
        click(QStringLiteral("feedback.panel.back"));
        click(QStringLiteral("feedback.panel.my_feedback"));
        settleUntil([&] { return find(QStringLiteral("feedback.my_feedback.error")) != nullptr; });
        save(QStringLiteral("list_error_%1.png").arg(lang));
        // Removes the failing handler; install() then puts the regular answers back, which the
        // removals and the reload below need.
        manager->clearScripts();
        flows->install(*manager);
        // Empties the fake's data, so that the next load has a good answer with nothing in it.
        for (const auto& f : flows->feedbacks()) QCoro::waitFor(repo->remove(QString::fromStdString(f.id())));
        // A click on the error block loads the list again, which takes the screen from the error
        // to the empty state.
        click(QStringLiteral("feedback.my_feedback.error"));
        settleUntil([&] { return find(QStringLiteral("feedback.my_feedback.empty")) != nullptr; });
        save(QStringLiteral("list_empty_%1.png").arg(lang));
        // The panel goes before new entries are seeded, and the settling finishes its deferred
        // deletions, so the next round finds no widgets of the old one by name.
        panel.reset();
        settle();
        // Restores the two entries in the same order as at the start, so both languages show the
        // same content.
        seedFeedback("Nothing yet", 0, false);
        seedFeedback("The tunnel drops after sleep; see the screenshot.", 3, true);
    }
    (void)id;
}

}  // namespace
