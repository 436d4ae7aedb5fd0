/*
 * Shows feedback images, from local files or a download, in a dialog as large as its overlay, with
 * a pager and a strip of thumbnails. showLocal and showRemote turn their input into items and
 * await the dialog. On the first show the thumbnails start loading together, while full images go
 * one at a time through queue_. Both kinds pass through downloadAt, which stores a result per
 * index and calls rebuild to remake the views from that state. Once closing_ is set, rebuild does
 * nothing and the queue takes no further image.
 */
#include "shared/modules/feedback/feedback_image_preview_dialog.h"

#include "shared/common/utils/log/log_utils.h"
#include "shared/common/widgets/dialog_parts.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/common/widgets/status_blocks.h"
#include "shared/modules/feedback/feedback_image_info.h"
#include "shared/modules/feedback/feedback_style.h"
#include "shared/modules/feedback/pager_slide.h"
#include "shared/net/repositories/feedback_repository.h"

#include "kit/async.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace doro {

namespace fs = feedback_style;

namespace {

const QString kFeedbackImagePreviewDialogTag = QStringLiteral("FeedbackImagePreview");

// Decodes at most 64 MB of pixels.
QImage decode(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // setAllocationLimit is static in Qt, so this sets the limit for the whole process and not for
    // this reader alone.
    reader.setAllocationLimit(64);
    // Empty, broken or oversized data gives a null image, which the callers test to choose another
    // view.
    return reader.read();
}

// Shows an image fitted inside its area.
class FittedImage : public QWidget {
public:
    FittedImage(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        if (image_.isNull()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // KeepAspectRatio also enlarges small images. In an area of 56x88 a 400x200 image becomes
        // 56x28 and is drawn at x = 0, y = (88 - 28) / 2 = 30.
        const QSize s = image_.size().scaled(size(), Qt::KeepAspectRatio);
        p.drawImage(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s), image_);
    }

private:
    QImage image_;
};

// A clickable box.
class ClickBox : public QWidget {
public:
    ClickBox(std::function<void()> onClick, QWidget* parent) : QWidget(parent), onClick_(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
        // Lets the box paint the background and border that thumbContent sets by style sheet.
        setAttribute(Qt::WA_StyledBackground);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The press grabs the mouse, so the release can arrive with the pointer outside. The rect
        // test lets a user cancel by dragging off the box.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick_) onClick_();
    }

private:
    std::function<void()> onClick_;
};

QWidget* centredLabel(const QString& text, int px, const QColor& color, QWidget* parent, const QString& id) {
    auto* l = fs::label(text, px, 400, color, parent, id);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

}  // namespace

FeedbackImagePreviewDialog::FeedbackImagePreviewDialog(NetworkWatch& watch, kit::Translations& translations,
                                                       QList<FeedbackImagePreviewItem> items, bool desktopLayout,
                                                       int initialIndex, Download download, QWidget* parent)
    : QWidget(parent),
      watch_(watch),
      translations_(translations),
      items_(std::move(items)),
      desktopLayout_(desktopLayout),
      download_(std::move(download)) {
    setObjectName(QStringLiteral("feedback.preview.dialog"));
    // std::clamp needs an upper bound not below the lower one, and without items it would be -1,
    // hence the separate case. An index of 7 among 3 items opens the last one, 2.
    current_ = items_.isEmpty() ? 0 : std::clamp(initialIndex, 0, int(items_.size()) - 1);
    // Full images load in list order until a click on a thumbnail moves one to the front.
    for (int i = 0; i < items_.size(); ++i) queue_ << i;
    // build creates the pages, boxes and counter that rebuild fills, so it has to come first.
    build();
    rebuild();
}

FeedbackImagePreviewDialog::~FeedbackImagePreviewDialog() { closing_ = true; }

// Lays out the fixed frame once. Pages and thumbnail boxes are created empty, one per item and in
// the same order, so an index means the same image in items_, pager_ and thumbs_. rebuild later
// swaps what is inside them.
void FeedbackImagePreviewDialog::build() {
    auto* column = new QVBoxLayout(this);
    const int side = desktopLayout_ ? 110 : 0;
    column->setContentsMargins(side, 16, side, 16);
    column->setSpacing(0);
    auto* title = fs::label(kit::tr(QStringLiteral("feedbackScreenshotPreview")), 16, 500, Qt::white, this,
                            QStringLiteral("feedback.preview.title"));
    title->setAlignment(Qt::AlignCenter);
    title->setFixedSize(180, 41);
    title->setStyleSheet(QStringLiteral("background:rgba(48,49,51,128);border-radius:8px;"));
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    pager_ = new QStackedWidget(this);
    pager_->setObjectName(QStringLiteral("feedback.preview.pager"));
    for (int i = 0; i < items_.size(); ++i) {
        auto* page = new QWidget(pager_);
        auto* v = new QVBoxLayout(page);
        v->setContentsMargins(0, 0, 0, 0);
        pager_->addWidget(page);
    }
    column->addWidget(pager_, 1);
    slide_ = new PagerSlide(pager_);
    column->addSpacing(8);
    picker_ = new QWidget(this);
    picker_->setObjectName(QStringLiteral("feedback.preview.picker"));
    auto* pv = new QVBoxLayout(picker_);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(8);
    counter_ = fs::label(QString(), 12, 400, Qt::white, picker_, QStringLiteral("feedback.preview.counter"));
    counter_->setAlignment(Qt::AlignCenter);
    pv->addWidget(counter_);
    auto* strip = new QWidget(picker_);
    strip->setObjectName(QStringLiteral("feedback.preview.strip"));
    strip->setAttribute(Qt::WA_StyledBackground);
    // An unescaped dot in an id selector would start a class selector. Selecting by id also keeps
    // the background off the child widgets.
    strip->setStyleSheet(QStringLiteral("#feedback\\.preview\\.strip{background:rgba(255,255,255,128);}"));
    strip->setFixedHeight(desktopLayout_ ? 106 : 100);
    auto* sh = new QHBoxLayout(strip);
    sh->setContentsMargins(desktopLayout_ ? 18 : 8, desktopLayout_ ? 5 : 6, desktopLayout_ ? 18 : 8,
                           desktopLayout_ ? 5 : 6);
    sh->setSpacing(desktopLayout_ ? 16 : 8);
    // This stretch and the one after the loop centre the thumbnails in the strip.
    sh->addStretch(1);
    for (int i = 0; i < items_.size(); ++i) {
        auto* t = new ClickBox([this, i] { clickThumbnail(i); }, strip);
        t->setObjectName(QStringLiteral("feedback.preview.thumb.%1").arg(i));
        t->setFixedSize(desktopLayout_ ? 64 : 60, desktopLayout_ ? 96 : 88);
        auto* tv = new QVBoxLayout(t);
        tv->setContentsMargins(4, 4, 4, 4);
        sh->addWidget(t);
        thumbs_ << t;
    }
    sh->addStretch(1);
    pv->addWidget(strip);
    column->addWidget(picker_);
    column->addSpacing(16);
    auto* close = new QPushButton(kit::tr(QStringLiteral("feedbackPreviewClose")), this);
    close->setObjectName(QStringLiteral("feedback.preview.close"));
    close->setFixedHeight(44);
    // The dialog may not have its shown width yet; resizeEvent sets the button's width again.
    close->setFixedWidth(closeWidth(width()));
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QStringLiteral("QPushButton{color:white;background:%1;border:none;border-radius:8px;"
                                        "font-size:16px;font-weight:500;}")
                             .arg(fs::css(fs::kBrand)));
    column->addWidget(close, 0, Qt::AlignHCenter);
    close_ = close;
    connect(close, &QPushButton::clicked, this, [this] { closeDialog(); });
    // With fewer than two items the picker keeps its space but shows nothing.
    QSizePolicy keep = picker_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    picker_->setSizePolicy(keep);
    picker_->setVisible(items_.size() >= 2);
    // A language switch shows the texts again in the new language.
    kit::onLanguageChanged(this, [this, title, close] {
        title->setText(kit::tr(QStringLiteral("feedbackScreenshotPreview")));
        close->setText(kit::tr(QStringLiteral("feedbackPreviewClose")));
        // The texts inside pages and thumbnails are created along with their content, so a rebuild
        // renews them.
        rebuild();
    });
}

void FeedbackImagePreviewDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    start();
}

void FeedbackImagePreviewDialog::start() {
    // A widget can be shown again after a hide, and this keeps the downloads from being spawned
    // twice.
    if (started_) return;
    started_ = true;
    for (int i = 0; i < items_.size(); ++i) kit::spawn(downloadAt(i, true), QStringLiteral("preview thumbnail"));
    kit::spawn(workQueue(), QStringLiteral("preview queue"));
}

// Reads the bytes of one item and logs size, pixels and speed. Exceptions are logged and thrown
// on, for downloadAt to turn into a failed result. Empty bytes are logged as a failure too, but
// returned like a normal result.
QCoro::Task<QByteArray> FeedbackImagePreviewDialog::loadBytes(int i, bool compressed) {
    // A copy, because the lines logged after the wait must not read items_ from a dialog that may
    // be gone by then.
    const FeedbackImagePreviewItem item = items_[i];
    auto& log = logUtil();
    auto failLine = [&](qint64 ms, const QString& type, const QString& error) {
        log.printError(
            QStringLiteral("[FeedbackImagePreview] load failed fileId=%1 name=%2 local=%3 durationMs=%4 "
                           "errorType=%5 error=%6")
                .arg(item.fileId, item.name, item.localPath ? QStringLiteral("true") : QStringLiteral("false"))
                .arg(ms)
                .arg(type, error),
            kFeedbackImagePreviewDialogTag);
    };
    // With neither a path nor an id there is nothing to request. downloadAt stores the empty bytes
    // as done, and the page shows its error block because they do not decode.
    if (!item.localPath && item.fileId.isEmpty()) {
        failLine(0, QStringLiteral("String"), QStringLiteral("empty file id"));
        co_return QByteArray();
    }
    QElapsedTimer timer;
    timer.start();
    QByteArray bytes;
    try {
        if (!item.localPath) {
            // Throwing inside the try sends a missing operation through the same logging and
            // failed state as a failed download.
            if (!download_) throw net::FeedbackApiException(QStringLiteral("no download operation"));
            bytes = co_await download_(item.fileId, compressed);
        } else {
            // A local file has one version, so thumbnail and full image read the same bytes and
            // compressed changes nothing but the log.
            QFile file(*item.localPath);
            if (!file.open(QIODevice::ReadOnly)) throw net::FeedbackApiException(file.errorString());
            bytes = file.readAll();
        }
    } catch (const net::FeedbackApiException& e) {
        failLine(timer.elapsed(), QStringLiteral("FeedbackApiException"), e.message());
        throw;
    } catch (const std::exception& e) {
        failLine(timer.elapsed(), QStringLiteral("Exception"), QString::fromUtf8(e.what()));
        throw;
    }
    const qint64 ms = timer.elapsed();
    if (bytes.isEmpty()) failLine(ms, QStringLiteral("String"), QStringLiteral("download returned empty bytes"));
    log.info(QStringLiteral("fileId=%1 name=%2 local=%3 compressed=%4 bytes=%5 size=%6 %7 durationMs=%8 speed=%9KB/s")
                 .arg(item.fileId, QFileInfo(item.name).fileName(),
                      item.localPath ? QStringLiteral("true") : QStringLiteral("false"),
                      compressed ? QStringLiteral("true") : QStringLiteral("false"))
                 .arg(bytes.size())
                 .arg(net::GrpcFeedbackRepository::sizeText(bytes.size()), FeedbackImageInfo::pixelsText(bytes))
                 .arg(ms)
                 .arg(FeedbackImageInfo::speedKbText(bytes.size(), ms)),
             kFeedbackImagePreviewDialogTag);
    co_return bytes;
}

// Loads one image, the thumbnail when compressed and the full one otherwise. An index that has a
// finished or failed result, or is being loaded, is skipped, so repeated calls start no second
// download. A retry therefore has to remove the old result first.
QCoro::Task<> FeedbackImagePreviewDialog::downloadAt(int i, bool compressed) {
    auto& results = compressed ? thumb_ : full_;
    auto& loading = compressed ? thumbLoading_ : fullLoading_;
    if (results.value(i).phase != Phase::pending || loading.contains(i)) co_return;
    if (!items_[i].downloadable) {
        // Done without bytes: page and thumbnail choose their not-found view from the downloadable
        // flag, not from this result.
        results[i] = Result{Phase::done, {}};
        rebuild();
        co_return;
    }
    QPointer<FeedbackImagePreviewDialog> self(this);
    loading.insert(i);
    // After a retry this replaces the error view with the spinner while the download runs.
    rebuild();
    Result result;
    try {
        result.bytes = co_await loadBytes(i, compressed);
        result.phase = Phase::done;
    } catch (...) {
        // Whatever was thrown ends here as a state, so workQueue goes on with the next image.
        result.phase = Phase::failed;
    }
    // The dialog may have been deleted during the wait, which leaves results and loading referring
    // to dead members. The maps are looked up again after this check.
    if (!self) co_return;
    auto& after = compressed ? thumb_ : full_;
    after[i] = result;
    (compressed ? thumbLoading_ : fullLoading_).remove(i);
    if (!closing_) rebuild();
}

// Loads the queued full images one after another. working_ allows one running loop: a further call
// returns at once, and the loop already running picks up what moveForward put in front as its next
// image.
QCoro::Task<> FeedbackImagePreviewDialog::workQueue() {
    if (working_) co_return;
    QPointer<FeedbackImagePreviewDialog> self(this);
    working_ = true;
    // self is tested first because the other conditions read members of the dialog.
    while (self && !closing_ && !queue_.isEmpty()) {
        const int i = queue_.takeFirst();
        co_await downloadAt(i, false);
    }
    if (self) working_ = false;
}

// Makes an image the next full download. With a queue of 1, 2, 3, 4 and i = 3 it becomes 3, 1, 2,
// 4; removing the index first avoids a duplicate. An image that is loaded, failed or loading is
// left as it is.
void FeedbackImagePreviewDialog::moveForward(int i) {
    if (full_.value(i).phase != Phase::pending || fullLoading_.contains(i)) return;
    queue_.removeAll(i);
    queue_.prepend(i);
    kit::spawn(workQueue(), QStringLiteral("preview queue"));
}

void FeedbackImagePreviewDialog::retryFull(int i) {
    if (fullLoading_.contains(i)) return;
    // The old result has to go first, since moveForward skips whatever is not pending. This also
    // covers an image that arrived but did not decode, whose phase is done.
    full_.remove(i);
    moveForward(i);
}

void FeedbackImagePreviewDialog::retryThumbnail(int i) {
    if (thumbLoading_.contains(i)) return;
    thumb_.remove(i);
    // Thumbnails bypass the queue, so this one need not wait for a full image that is loading.
    kit::spawn(downloadAt(i, true), QStringLiteral("preview thumbnail"));
}

void FeedbackImagePreviewDialog::clickThumbnail(int i) {
    if (i < 0 || i >= items_.size()) return;
    // A click also retries what failed. retryFull already moves the image forward; the later
    // moveForward is for images still waiting, and it adds no duplicate.
    if (full_.value(i).phase == Phase::failed) retryFull(i);
    if (thumb_.value(i).phase == Phase::failed) retryThumbnail(i);
    moveForward(i);
    const int from = current_;
    // The old view has to be grabbed before rebuild replaces the pages, and the new one after. A
    // click on the current image, or a hidden pager, leaves this pixmap null and skips the slide.
    const QPixmap before = i != from && pager_->isVisible() ? pager_->grab() : QPixmap();
    current_ = i;
    rebuild();
    if (!before.isNull()) slide_->run(before, pager_->grab(), i > from);
}

QWidget* FeedbackImagePreviewDialog::pageContent(int i) {
    QWidget* page = pager_->widget(i);
    const Result r = full_.value(i);
    // The empty and error blocks on a white area of the page.
    auto white = [&](const QString& id, QWidget* content) {
        auto* box = new QWidget(page);
        box->setObjectName(id);
        box->setAttribute(Qt::WA_StyledBackground);
        box->setStyleSheet(
            QStringLiteral("#%1{background:white;}").arg(QString(id).replace(u'.', QStringLiteral("\\."))));
        auto* v = new QVBoxLayout(box);
        v->addWidget(content, 1);
        return box;
    };
    // Comes before the phase checks, because such an item is stored as done without bytes and
    // would otherwise show the load error with a retry.
    if (!items_[i].downloadable) {
        AppVexaEmptyParams empty;
        empty.image = QStringLiteral("packages/shared/assets/icons/icon_nodata.png");
        empty.description = kit::tr(QStringLiteral("feedbackImageNotFound"));
        return white(QStringLiteral("feedback.preview.notfound"), new AppVexaEmpty(empty));
    }
    if (r.phase == Phase::pending) {
        auto* holder = new QWidget(page);
        holder->setObjectName(QStringLiteral("feedback.preview.loading"));
        auto* v = new QVBoxLayout(holder);
        v->addWidget(new CircularSpinner(24, 2, Qt::white, holder), 0, Qt::AlignCenter);
        return holder;
    }
    // A failed download, empty bytes and data that does not decode all end as a null image and
    // share one error block.
    const QImage image = r.phase == Phase::done ? decode(r.bytes) : QImage();
    if (image.isNull()) {
        AppVexaErrorParams error;
        error.image = QStringLiteral("packages/shared/assets/icons/icon_error.png");
        error.message = kit::tr(QStringLiteral("feedbackImageLoadFailed"));
        // Through the QPointer a retry that arrives after the dialog is gone does nothing.
        QPointer<FeedbackImagePreviewDialog> self(this);
        error.onRetry = [self, i] {
            if (self) self->retryFull(i);
        };
        return white(QStringLiteral("feedback.preview.failed"), new AppVexaError(watch_, translations_, error));
    }
    auto* view = new ZoomPanImage(image, page);
    view->setObjectName(QStringLiteral("feedback.preview.image"));
    return view;
}

QWidget* FeedbackImagePreviewDialog::thumbContent(int i) {
    QWidget* t = thumbs_[i];
    const Result th = thumb_.value(i);
    const Result fu = full_.value(i);
    // The small image is preferred. While it is missing, failed or empty, the bytes of the full
    // image stand in once they have arrived.
    QByteArray shown = th.phase == Phase::done && !th.bytes.isEmpty() ? th.bytes : fu.bytes;
    const bool white = !items_[i].downloadable || (shown.isEmpty() && th.phase == Phase::failed);
    const QString border = i == current_ ? QStringLiteral("border:5px solid %1;").arg(fs::css(fs::kBrand))
                                         : QStringLiteral("border:none;");
    t->setStyleSheet(QStringLiteral("#%1{background:%2;%3}")
                         .arg(QString(t->objectName()).replace(u'.', QStringLiteral("\\.")),
                              white ? QStringLiteral("white") : fs::css(fs::kToastBg), border));
    if (!items_[i].downloadable)
        return centredLabel(kit::tr(QStringLiteral("feedbackImageNotFound")), 12, fs::kAuxText, t, {});
    if (!shown.isEmpty()) {
        const QImage image = decode(shown);
        if (!image.isNull()) return new FittedImage(image, t);
    }
    if (th.phase == Phase::pending) return new CircularSpinner(24, 2, Qt::white, t);
    if (th.phase == Phase::failed)
        return centredLabel(kit::tr(QStringLiteral("feedbackImageLoadFailed")), 12, fs::kAuxText, t, {});
    // The thumbnail is done but has nothing to draw. rebuild adds the returned widget to a layout,
    // so an empty one is returned instead of null.
    return new QWidget(t);
}

// Remakes the pages and thumbnails from the stored results and current_. Callers change that state
// and then call this, rather than updating single widgets.
void FeedbackImagePreviewDialog::rebuild() {
    if (closing_) return;
    for (int i = 0; i < items_.size(); ++i) {
        QWidget* page = pager_->widget(i);
        auto* layout = page->layout();
        while (QLayoutItem* old = layout->takeAt(0)) {
            if (QWidget* w = old->widget()) {
                // The call can come from inside the old content, such as the retry of an error
                // block, and deleting that at once would destroy a widget during its own signal.
                // deleteLater waits for the event loop, and hide takes the widget off screen until
                // then.
                w->hide();
                w->deleteLater();
            }
            // takeAt gives the layout item to the caller. This frees the item, not the widget it
            // held.
            std::unique_ptr<QLayoutItem> drop(old);
        }
        layout->addWidget(pageContent(i));
        QLayout* tl = thumbs_[i]->layout();
        while (QLayoutItem* old = tl->takeAt(0)) {
            if (QWidget* w = old->widget()) {
                w->hide();
                w->deleteLater();
            }
            std::unique_ptr<QLayoutItem> drop(old);
        }
        tl->addWidget(thumbContent(i));
    }
    pager_->setCurrentIndex(current_);
    counter_->setText(QStringLiteral("%1/%2").arg(current_ + 1).arg(items_.size()));
}

void FeedbackImagePreviewDialog::closeDialog() {
    // Set before closing, so a download that ends meanwhile stores its result without a rebuild.
    closing_ = true;
    if (auto* layer = overlayFor(this)) layer->closeDialog(this, QVariant());
}

QSize FeedbackImagePreviewDialog::sizeHint() const {
    // The layer this dialog is shown on fills the window.
    if (auto* layer = overlayFor(const_cast<FeedbackImagePreviewDialog*>(this))) return layer->size();
    return QWidget::sizeHint();
}

void FeedbackImagePreviewDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), fs::kToastBg);
}

// Caps the button at 343 px. The desktop layout takes off 220, twice the side margin of 110 in
// build: 500 gives 280 and 1000 gives 343. The other layout takes off 32, so 320 gives 288. The
// max with 0 prevents a negative width in a very narrow dialog.
int FeedbackImagePreviewDialog::closeWidth(int available) const {
    if (desktopLayout_) return std::min(std::max(0, available - 220), 343);
    return std::min(std::max(available - 32, 0), 343);
}

void FeedbackImagePreviewDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (close_) close_->setFixedWidth(closeWidth(width()));
    const auto now = ResponsiveUtils::layoutTypeFromSize(size(), firstClass_);
    // The first resize supplies the layout class that later ones are compared with.
    if (!firstClass_) {
        firstClass_ = now;
        return;
    }
    // The layout was fixed when the dialog was created, so a change of class closes the preview
    // instead of rearranging it. closing_ keeps further resize events from asking again, and the
    // zero timer lets this event finish before the close.
    if (now != *firstClass_ && !closing_) {
        closing_ = true;
        QPointer<FeedbackImagePreviewDialog> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                if (auto* layer = overlayFor(self)) layer->closeDialog(self, QVariant());
        });
    }
}

QCoro::Task<> FeedbackImagePreviewDialog::showLocal(QWidget* context, NetworkWatch& watch,
                                                    kit::Translations& translations, bool desktopLayout,
                                                    int initialIndex, const QStringList& paths) {
    kit::OverlayLayer* layer = overlayFor(context);
    if (!layer || paths.isEmpty()) co_return;
    QList<FeedbackImagePreviewItem> items;
    // The path serves as both name and local path. The file id stays empty, and no download
    // operation is needed.
    for (const QString& p : paths) items << FeedbackImagePreviewItem{QString(), p, p, true};
    auto* dialog = new FeedbackImagePreviewDialog(watch, translations, items, desktopLayout, initialIndex, {});
    // Sized before it is shown, so that the first layout class recorded is that of the real
    // window.
    dialog->resize(layer->size());
    kit::DialogOptions options;
    options.barrierDismissible = false;
    // paintEvent already fills the whole dialog with its backdrop, so a barrier colour would lie
    // under it as a second layer.
    options.barrierColor = Qt::transparent;
    co_await layer->showDialog(dialog, options);
}

QCoro::Task<> FeedbackImagePreviewDialog::showRemote(QWidget* context, NetworkWatch& watch,
                                                     kit::Translations& translations, bool desktopLayout,
                                                     Download download, const QList<FeedbackFile>& files) {
    kit::OverlayLayer* layer = overlayFor(context);
    if (!layer || files.isEmpty()) co_return;
    QList<FeedbackImagePreviewItem> items;
    // f.exists becomes the downloadable flag, so a file that no longer exists gets the not-found
    // view and no request.
    for (const auto& f : files) items << FeedbackImagePreviewItem{f.id, f.name, std::nullopt, f.exists};
    auto* dialog = new FeedbackImagePreviewDialog(watch, translations, items, desktopLayout, 0, std::move(download));
    dialog->resize(layer->size());
    kit::DialogOptions options;
    options.barrierDismissible = false;
    options.barrierColor = Qt::transparent;
    co_await layer->showDialog(dialog, options);
}

}  // namespace doro
