#pragma once

#include "shared/base/responsive_utils.h"
#include "shared/models/feedback_item.h"
#include "shared/modules/feedback/zoom_pan_image.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class NetworkWatch;
class QLabel;
class QStackedWidget;
class QPushButton;

namespace kit {
class Translations;
}

namespace doro {

struct FeedbackImagePreviewItem {
    QString fileId;  // "" for a local file
    QString name;
    std::optional<QString> localPath;
    bool downloadable = true;
};

// The full-window viewer of screenshots and attachments: a pager of full images and a strip of
// thumbnails. All thumbnails load at once; full images load one at a time in queue order.
class PagerSlide;

class FeedbackImagePreviewDialog : public QWidget {
    Q_OBJECT
public:
    using Download = std::function<QCoro::Task<QByteArray>(QString fileId, bool compressed)>;

    // How one item's image stands: not asked yet or loading, loaded (bytes may be empty), failed.
    enum class Phase { pending, done, failed };

    // `watch` and `translations` drive the failed image's error block.
    FeedbackImagePreviewDialog(NetworkWatch& watch, kit::Translations& translations,
                               QList<FeedbackImagePreviewItem> items, bool desktopLayout, int initialIndex,
                               Download download, QWidget* parent = nullptr);
    ~FeedbackImagePreviewDialog() override;

    // On the overlay of the window holding `context`.
    static QCoro::Task<> showLocal(QWidget* context, NetworkWatch& watch, kit::Translations& translations,
                                   bool desktopLayout, int initialIndex, const QStringList& paths);
    static QCoro::Task<> showRemote(QWidget* context, NetworkWatch& watch, kit::Translations& translations,
                                    bool desktopLayout, Download download, const QList<FeedbackFile>& files);

    // Starts the downloads (once); the overlay's show runs it.
    void start();

    int currentPage() const { return current_; }
    PagerSlide* pagerSlide() const { return slide_; }
    QList<int> queue() const { return queue_; }
    Phase fullPhase(int i) const { return full_.value(i).phase; }
    Phase thumbPhase(int i) const { return thumb_.value(i).phase; }
    // Clicking thumbnail i: retries what failed, moves its full image forward, shows its page.
    void clickThumbnail(int i);
    void retryFull(int i);
    void retryThumbnail(int i);
    void moveForward(int i);
    void closeDialog();
    // The whole window.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Result {
        Phase phase = Phase::pending;
        QByteArray bytes;
    };
    QCoro::Task<> downloadAt(int i, bool compressed);
    QCoro::Task<> workQueue();
    QCoro::Task<QByteArray> loadBytes(int i, bool compressed);
    void rebuild();
    void build();
    QWidget* pageContent(int i);
    QWidget* thumbContent(int i);
    // The close button's width in a dialog `available` wide: the column width, at most 343.
    int closeWidth(int available) const;

    NetworkWatch& watch_;
    kit::Translations& translations_;
    QList<FeedbackImagePreviewItem> items_;
    bool desktopLayout_;
    Download download_;
    int current_ = 0;
    bool started_ = false;
    bool closing_ = false;
    bool working_ = false;
    std::optional<ResponsiveDeviceType> firstClass_;
    QHash<int, Result> full_;
    QHash<int, Result> thumb_;
    QSet<int> fullLoading_;
    QSet<int> thumbLoading_;
    QList<int> queue_;
    QStackedWidget* pager_ = nullptr;
    PagerSlide* slide_ = nullptr;
    QLabel* counter_ = nullptr;
    QWidget* picker_ = nullptr;
    QPushButton* close_ = nullptr;
    QList<QWidget*> thumbs_;
};

}  // namespace doro
