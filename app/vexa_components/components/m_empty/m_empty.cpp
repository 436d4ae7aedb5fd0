/*
 * Builds an empty-state block: a picture with up to two texts below it, in a column whose spacing,
 * width and background come from the variant and the theme. MEmpty resolves its look first and
 * then creates the widgets from it. MEmptyPicture chooses its kind from the image string: built-in
 * drawings are painted as fractions of the widget's size, asset files are rendered during
 * construction, and network images arrive later. Each way a fetch can end leads through
 * finishFetch, which cleans up and emits fetchFinished.
 */
#include "vexa_components/components/m_empty/m_empty.h"

#include "vexa_components/vexa/core/picture.h"
#include "vexa_components/vexa/core/style_readers.h"
#include "vexa_components/vexa/core/text_block.h"
#include "vexa_components/vexa/core/theme_resolver.h"
#include "vexa_components/vexa/core/values.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QHostAddress>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <cmath>

namespace vexa {

// Numbers and numeric text share fontWeightBucket, while the known names map to 500, 600 or 700.
// Names are compared with case, so "Medium" is unknown and gives 400, as does empty text.
int emptyFontWeight(const QVariant& v) {
    if (isNumber(v)) return fontWeightBucket(v.toDouble());
    const QString text = textOf(v);
    bool ok = false;
    const int n = text.toInt(&ok);
    if (ok) return fontWeightBucket(double(n));
    if (text == QLatin1String("weight.semantic.type.medium") || text == QLatin1String("medium")) return 500;
    if (text == QLatin1String("weight.semantic.type.semibold") || text == QLatin1String("semiBold") ||
        text == QLatin1String("semibold"))
        return 600;
    if (text == QLatin1String("weight.semantic.type.bold") || text == QLatin1String("bold")) return 700;
    return 400;
}

MEmptyPicture::MEmptyPicture(const QString& image, QSizeF size, QWidget* parent) : QWidget(parent), size_(size) {
    // The widget gets whole pixels, while size_ keeps the exact size for rendering.
    setFixedSize(QSize(int(std::lround(size.width())), int(std::lround(size.height()))));
    static const QStringList ext{QStringLiteral(".png"), QStringLiteral(".svg"),  QStringLiteral(".webp"),
                                 QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".gif")};
    if (image == QLatin1String("simple")) {
        kind_ = Kind::Simple;
        setObjectName(QStringLiteral("mempty-simple-image"));
    } else if (image == QLatin1String("blue")) {
        kind_ = Kind::Blue;
        // Web addresses are tested before asset paths, since an address may also end in one of the
        // extensions above.
        setObjectName(QStringLiteral("mempty-blue-image"));
    } else if (image.startsWith(QLatin1String("http://")) || image.startsWith(QLatin1String("https://"))) {
        kind_ = Kind::Network;
        source_ = image;
        setObjectName(QStringLiteral("mempty-network-image"));
    } else if (looksLikeAssetPath(image, ext)) {
        kind_ = Kind::Asset;
        source_ = assetLocation(image);
        setObjectName(QStringLiteral("mempty-asset-image"));
    } else {
        kind_ = Kind::Default;
        setObjectName(QStringLiteral("mempty-default-image"));
    }
    // load branches on kind_ and reads source_, so both must be set by now.
    load();
}

void MEmptyPicture::load() {
    if (kind_ == Kind::Asset) {
        // The suffix test ignores case, so "a.SVG" is also rendered as a vector file.
        if (source_.toLower().endsWith(QLatin1String(".svg")))
            image_ = renderSvgFile(source_, size_, std::nullopt, devicePixelRatioF()).toImage();
        else image_ = renderRaster(source_, size_, std::nullopt, devicePixelRatioF()).toImage();
    } else if (kind_ == Kind::Network) {
        fetch();
    }
}

bool MEmptyPicture::mayFetch(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    // Plain http never leaves the machine: an address from the manager opens only over https.
    if (url.scheme() != QLatin1String("http")) return false;
    if (url.host() == QLatin1String("localhost")) return true;
    // QHostAddress parses literal addresses and looks up no names, so a host name other than
    // localhost leaves it null and is refused.
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

// Ends a fetch with its result. reply is null when no request was started; on success, image_ must
// already hold the picture, because the received bytes are dropped here.
void MEmptyPicture::finishFetch(QNetworkReply* reply, bool ok) {
    if (reply) {
        // Disconnecting comes first because abort emits finished at once; while still connected,
        // that would run the finished handler and enter this function a second time.
        reply->disconnect(this);
        if (reply->isRunning()) reply->abort();
        // This can run inside one of the reply's own signals, so deletion waits for the event
        // loop.
        reply->deleteLater();
    }
    fetchDeadline_.stop();
    received_.clear();
    if (ok) update();
    Q_EMIT fetchFinished(ok);
}

void MEmptyPicture::fetch() {
    const QUrl url(source_);
    if (!mayFetch(url)) {
        // The refusal is queued because a fetch starts inside the constructor, before the creator
        // can connect to fetchFinished. With this as context, the call is dropped if the widget is
        // destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { finishFetch(nullptr, false); }, Qt::QueuedConnection);
        return;
    }
    network_ = new QNetworkAccessManager(this);
    QNetworkRequest request{url};
    request.setTransferTimeout(kTransferTimeoutMs);
    // mayFetch sees just the first address, so the redirect policy carries its rule on: an https
    // fetch may not drop to http, and an http fetch must keep its scheme, host and port.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, url.scheme() == QLatin1String("https")
                                                                       ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                                       : QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    // The transfer timeout reacts to a lack of progress, which a slow but steady download does not
    // show; this deadline bounds the whole fetch.
    fetchDeadline_.setSingleShot(true);
    connect(&fetchDeadline_, &QTimer::timeout, this, [this, reply] { finishFetch(reply, false); });
    fetchDeadline_.start(kFetchDeadlineMs);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        // A declared length over the limit ends the fetch before the body is read. The header may
        // be missing or wrong, so the handlers below count the real bytes as well.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxImageBytes) finishFetch(reply, false);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        // Asks for at most one byte beyond the limit: with 3 bytes of room left it reads up to 4.
        // That extra byte is enough to show that the image is too large, and the buffer cannot
        // grow further.
        received_ += reply->read(kMaxImageBytes + 1 - received_.size());
        if (received_.size() > kMaxImageBytes) finishFetch(reply, false);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply->error() != QNetworkReply::NoError) {
            finishFetch(reply, false);
            return;
        }
        // Collects bytes still waiting in the reply, under the same limit as in readyRead.
        received_ += reply->read(kMaxImageBytes + 1 - received_.size());
        if (received_.size() > kMaxImageBytes) {
            finishFetch(reply, false);
            return;
        }
        QBuffer buffer(&received_);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The byte limit covers the encoded data alone; a small file can decode to a huge image,
        // so decoding has its own memory limit. An image beyond it comes back null, like a damaged
        // one.
        reader.setAllocationLimit(kDecodeAllocationLimitMiB);
        const QImage loaded = reader.read();
        if (loaded.isNull()) {
            finishFetch(reply, false);
            return;
        }
        // The target is in device pixels, rounded up: 90 x 70 at a ratio of 2 gives 180 x 140. A
        // 200 x 100 image is then scaled to 180 x 90, and setting the ratio on it makes it count
        // as 90 x 45 when painted.
        const QSize px(int(std::ceil(size_.width() * devicePixelRatioF())),
                       int(std::ceil(size_.height() * devicePixelRatioF())));
        image_ = loaded.scaled(px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image_.setDevicePixelRatio(devicePixelRatioF());
        finishFetch(reply, true);
    });
}

void MEmptyPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double W = width();
    const double H = height();
    // Maps fractions to widget coordinates, so the drawings follow the widget's size: at 90 x 70,
    // pt(0.34, 0.48) is (30.6, 33.6). Corner radii and pen widths stay in plain pixels.
    auto pt = [&](double x, double y) { return QPointF(x * W, y * H); };
    auto rounded = [&](QRectF r, double radius) {
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        return path;
    };
    auto polygon = [&](std::initializer_list<QPointF> points) {
        QPainterPath path;
        bool first = true;
        for (const QPointF& q : points) {
            if (first) path.moveTo(q);
            else path.lineTo(q);
            first = false;
        }
        path.closeSubpath();
        return path;
    };
    switch (kind_) {
        case Kind::Simple: {
            // Written as center minus half size: the box spans 0.19 to 0.81 across and 0.35 to
            // 0.77 down.
            const QRectF r(pt(0.5 - 0.31, 0.56 - 0.21), QSizeF(0.62 * W, 0.42 * H));
            const QPainterPath path = rounded(r, 6);
            p.fillPath(path, QColor(0xF5, 0xF5, 0xF5));
            p.strokePath(path, QPen(QColor(0xD9, 0xD9, 0xD9), 2));
            p.setPen(QPen(QColor(0xD9, 0xD9, 0xD9), 2));
            p.drawLine(pt(0.34, 0.48), pt(0.66, 0.48));
            break;
        }
        case Kind::Default: {
            const QPainterPath box = rounded(QRectF(pt(0.18, 0.34), QSizeF(0.64 * W, 0.44 * H)), 8);
            p.fillPath(box, QColor(0xE6, 0xF0, 0xFF));
            // The flap's lower edge lies on the box's top edge at 0.34. The outline is stroked
            // after it, so that the line stays visible over the flap.
            p.fillPath(polygon({pt(0.28, 0.34), pt(0.38, 0.18), pt(0.62, 0.18), pt(0.72, 0.34)}),
                       QColor(0xBF, 0xD6, 0xFF));
            p.strokePath(box, QPen(QColor(0x7C, 0xA5, 0xF7), 2));
            break;
        }
        case Kind::Blue: {
            p.fillPath(rounded(QRectF(pt(0.2, 0.32), QSizeF(0.6 * W, 0.46 * H)), 8), QColor(0xE6, 0xF4, 0xFF));
            // The flap reaches down to 0.38 while the box starts at 0.32, so drawing it second
            // lets it cover the top strip of the box.
            p.fillPath(polygon({pt(0.36, 0.22), pt(0.64, 0.22), pt(0.72, 0.38), pt(0.28, 0.38)}),
                       QColor(0xBA, 0xE0, 0xFF));
            QPen pen(QColor(0x16, 0x77, 0xFF), 5);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            p.drawLine(pt(0.3, 0.48), pt(0.7, 0.48));
            p.drawLine(pt(0.3, 0.62), pt(0.56, 0.62));
            break;
        }
        case Kind::Asset:
        case Kind::Network:
            // Nothing is painted while a network image is loading or after loading failed.
            if (!image_.isNull()) {
                const QSizeF logical = QSizeF(image_.size()) / image_.devicePixelRatio();
                // Centers the image by its logical size: a 90 x 45 image in a 90 x 70 widget
                // starts at (0, 12.5).
                const QRectF target(QPointF((W - logical.width()) / 2, (H - logical.height()) / 2), logical);
                p.drawImage(target, image_);
            }
            break;
    }
}

MEmpty::MEmpty(MEmptyVariantConfig variant, QString description, QString secondaryDescription, QString image,
               std::optional<bool> center, QVariantMap theme, QWidget* parent)
    : QWidget(parent) {
    const ThemeResolver r(theme);
    auto lv = [&](const char* k) { return variant.layout().value(QString::fromLatin1(k)); };
    look_.imageHeight = r.resolveDimension(lv("imageHeight")).value_or(70.0);
    // The picture's width is read from the key "imageFontSize"; an "imageWidth" key has no effect
    // here.
    look_.imageWidth = r.resolveDimension(lv("imageFontSize")).value_or(90.0);
    look_.gap = r.resolveDimension(lv("gap")).value_or(8.0);
    look_.textGap = r.resolveDimension(lv("textGap")).value_or(4.0);
    const QString minH = textOf(lv("minHeight")).trimmed();
    if (!minH.isEmpty() && minH != QLatin1String("auto")) look_.minHeight = r.resolveDimension(lv("minHeight"));
    look_.topPadding = r.resolveDimension(lv("topPadding")).value_or(0.0);
    look_.bottomPadding = r.resolveDimension(lv("bottomPadding")).value_or(0.0);
    look_.background =
        r.resolveColor(variant.appearance().value(QStringLiteral("backgroundColor"))).value_or(QColor(0, 0, 0, 0));
    // An explicit center argument wins over the variant, where any text other than exactly "true"
    // means not centered.
    look_.center = center ? *center : textOf(lv("center")) == QLatin1String("true");
    const QString widthText = textOf(lv("width")).trimmed();
    if (widthText == QLatin1String("100%")) {
        look_.widthMode = MEmptyLook::Width::Full;
    } else if (!widthText.isEmpty() && widthText != QLatin1String("auto")) {
        // "320px" and "320" both give a fixed width of 320. Text that is no number, such as "50%",
        // leaves the width mode as it was.
        QString number = widthText;
        if (number.endsWith(QLatin1String("px"))) number.chop(2);
        bool ok = false;
        const double w = number.toDouble(&ok);
        if (ok && std::isfinite(w)) {
            look_.widthMode = MEmptyLook::Width::Fixed;
            look_.fixedWidth = w;
        }
    }

    // Entries of the item at this index override the shared defaults key by key; an index past the
    // end gives the defaults alone.
    auto styleMap = [&](int index) {
        QVariantMap m = variant.itemDefaults();
        if (index < variant.item().size()) {
            const QVariantMap& item = variant.item().at(index);
            for (auto it = item.begin(); it != item.end(); ++it) m.insert(it.key(), it.value());
        }
        return m;
    };
    auto styleText = [&](TextBlock* text, const QVariantMap& s) {
        const QColor color = r.resolveColor(s.value(QStringLiteral("color"))).value_or(QColor(0x1F, 0x1F, 0x1F));
        const double size = r.resolveDimension(s.value(QStringLiteral("fontSize"))).value_or(14.0);
        // A weight the theme resolves to a number is used as that number; otherwise the raw value
        // goes to emptyFontWeight, which also knows names such as "bold".
        const auto weightDim = r.resolveDimension(s.value(QStringLiteral("fontWeight")));
        const int weight =
            weightDim ? emptyFontWeight(*weightDim) : emptyFontWeight(s.value(QStringLiteral("fontWeight")));
        std::optional<double> lineHeight;
        bool ok = false;
        const double lh = textOf(s.value(QStringLiteral("lineHeight"))).toDouble(&ok);
        // Zero, negative or non-numeric line heights leave the choice to the text block.
        if (ok && lh > 0) lineHeight = lh;
        const QString align = textOf(s.value(QStringLiteral("textAlign")));
        const Qt::Alignment a = align == QLatin1String("left")    ? Qt::AlignLeft
                                : align == QLatin1String("right") ? Qt::AlignRight
                                                                  : Qt::AlignHCenter;
        text->setStyle(color, size, weight, lineHeight, a);
    };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    block_ = new QWidget(this);
    block_->setObjectName(QStringLiteral("mempty-block"));
    // A fully transparent background, the default, is not filled at all, so the parent shows
    // through.
    block_->setAutoFillBackground(look_.background.alpha() > 0);
    QPalette pal = block_->palette();
    pal.setColor(QPalette::Window, look_.background);
    block_->setPalette(pal);
    if (look_.minHeight) block_->setMinimumHeight(int(std::ceil(*look_.minHeight)));
    auto* column = new QVBoxLayout(block_);
    column->setContentsMargins(0, int(std::lround(look_.topPadding)), 0, int(std::lround(look_.bottomPadding)));
    column->setSpacing(0);

    picture_ = new MEmptyPicture(image, QSizeF(look_.imageWidth, look_.imageHeight), block_);
    column->addWidget(picture_, 0, Qt::AlignHCenter);
    const bool hasDescription = !description.trimmed().isEmpty();
    const bool hasSecondary = !secondaryDescription.trimmed().isEmpty();
    // The gap belongs to the text below the picture: with both texts blank, neither the spacing
    // nor shownGap_ is set.
    if (hasDescription || hasSecondary) {
        shownGap_ = look_.gap;
        column->addSpacing(int(std::lround(look_.gap)));
    }
    if (hasDescription) {
        description_ = new TextBlock(description, block_);
        description_->setObjectName(QStringLiteral("mempty-description"));
        styleText(description_, styleMap(0));
        column->addWidget(description_);
    }
    // This second gap separates the two texts, so a secondary text on its own follows the picture
    // after the first gap alone.
    if (hasDescription && hasSecondary) {
        shownTextGap_ = look_.textGap;
        column->addSpacing(int(std::lround(look_.textGap)));
    }
    if (hasSecondary) {
        // The secondary text sits in its own named container, without margins, so the container
        // adds no space around it.
        auto* tap = new QWidget(block_);
        tap->setObjectName(QStringLiteral("mempty-secondary-description-tap"));
        auto* tapLayout = new QVBoxLayout(tap);
        tapLayout->setContentsMargins(0, 0, 0, 0);
        secondary_ = new TextBlock(secondaryDescription, tap);
        secondary_->setObjectName(QStringLiteral("mempty-secondary-description"));
        styleText(secondary_, variant.item().size() >= 2 ? styleMap(1) : variant.itemDefaults());
        tapLayout->addWidget(secondary_);
        column->addWidget(tap);
    }
    // Takes up height beyond the content, for instance from minHeight, so that picture and texts
    // stay at the top of the block.
    column->addStretch(1);

    // Left empty for the full width, because a layout stretches a widget that has no alignment;
    // with an alignment flag the block keeps its own width and is placed at the left or in the
    // middle.
    Qt::Alignment blockAlign;
    switch (look_.widthMode) {
        case MEmptyLook::Width::Full:
            break;
        case MEmptyLook::Width::Fixed:
            block_->setFixedWidth(int(std::lround(look_.fixedWidth)));
            blockAlign = look_.center ? Qt::AlignHCenter : Qt::AlignLeft;
            break;
        case MEmptyLook::Width::Natural:
            blockAlign = look_.center ? Qt::AlignHCenter : Qt::AlignLeft;
            break;
    }
    // With this stretch above and the one below, spare height is split evenly and the block sits
    // in the vertical middle; without it, the block stays at the top. center therefore acts on
    // both axes, except that a full-width block has no sideways room.
    if (look_.center) outer->addStretch(1);
    outer->addWidget(block_, 0, blockAlign);
    outer->addStretch(1);
}

}  // namespace vexa
