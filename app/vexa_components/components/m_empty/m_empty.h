#pragma once

#include "vexa_components/vexa/core/component_definition.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <optional>

QT_FORWARD_DECLARE_CLASS(QNetworkAccessManager)
QT_FORWARD_DECLARE_CLASS(QNetworkReply)

namespace vexa {

class TextBlock;

struct MEmptyLook {
    double imageHeight = 70;
    double imageWidth = 90;
    double gap = 8;
    double textGap = 4;
    std::optional<double> minHeight;
    double topPadding = 0;
    double bottomPadding = 0;
    QColor background{0, 0, 0, 0};
    bool center = false;
    enum class Width { Natural, Full, Fixed } widthMode = Width::Natural;
    double fixedWidth = 0;
};

// The picture of the empty state: a drawing, an image asset or a network image. A network image
// is fetched over https (plain http only from this machine), at most 5 MiB within a deadline, and
// decoded under an allocation limit.
class MEmptyPicture : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kMaxImageBytes = 5 * 1024 * 1024;
    static constexpr int kTransferTimeoutMs = 15000;
    static constexpr int kFetchDeadlineMs = 30000;
    static constexpr int kDecodeAllocationLimitMiB = 64;

    enum class Kind { Default, Simple, Blue, Asset, Network };
    MEmptyPicture(const QString& image, QSizeF size, QWidget* parent = nullptr);
    Kind kind() const { return kind_; }
    QString source() const { return source_; }
    bool hasImage() const { return !image_.isNull(); }
    // Whether a network image at `url` is fetched at all.
    static bool mayFetch(const QUrl& url);

Q_SIGNALS:
    // A network image was fetched and decoded, or refused, failed or given up on.
    void fetchFinished(bool ok);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load();
    void fetch();
    void finishFetch(QNetworkReply* reply, bool ok);
    Kind kind_ = Kind::Default;
    QString source_;
    QSizeF size_;
    QImage image_;
    QNetworkAccessManager* network_ = nullptr;
    QTimer fetchDeadline_;
    QByteArray received_;
};

// The empty-state block: a picture above an optional description and secondary description.
class MEmpty : public QWidget {
    Q_OBJECT
public:
    MEmpty(MEmptyVariantConfig variant, QString description, QString secondaryDescription, QString image,
           std::optional<bool> center, QVariantMap theme, QWidget* parent = nullptr);

    const MEmptyLook& look() const { return look_; }
    QWidget* block() const { return block_; }
    MEmptyPicture* picture() const { return picture_; }
    TextBlock* descriptionText() const { return description_; }
    TextBlock* secondaryText() const { return secondary_; }
    // Space between the picture and the texts, and between the two texts (0 when not shown).
    double shownGap() const { return shownGap_; }
    double shownTextGap() const { return shownTextGap_; }

private:
    MEmptyLook look_;
    QWidget* block_ = nullptr;
    MEmptyPicture* picture_ = nullptr;
    TextBlock* description_ = nullptr;
    TextBlock* secondary_ = nullptr;
    double shownGap_ = 0;
    double shownTextGap_ = 0;
};

// Weight of a text style value: numbers bucketed, a few names understood, else 400.
int emptyFontWeight(const QVariant& resolved);

}  // namespace vexa
