/*
 * Builds the blocks shown in place of content: an empty state, drawn by the vexa component from an
 * adjusted variant, and an error state, laid out here as a picture above two labels. The error
 * block keeps an offline flag that decides its message. Connectivity reports change the flag and
 * language changes leave it alone, but both end in the same method that rewrites the labels. A
 * click inside the error block runs the retry callback.
 */
#include "shared/common/widgets/status_blocks.h"

#include "shared/common/utils/network_watch.h"
#include "shared/common/widgets/common_assets.h"
#include "shared/common/widgets/dialog_route.h"

#include "vexa_export/components/m_empty/m_empty_vexa.h"
#include "vexa_export/components/m_empty/variants.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/translations.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace doro {
namespace {

// "#rrggbb" of a colour, its alpha dropped.
QString opaqueHex(const QColor& c) { return c.name(QColor::HexRgb).toLower(); }

// A font weight from a weight number: up to 300, 400, ... 700 keep their step, above is 800.
QFont::Weight weightOf(double w) {
    // Each limit is an upper bound, so a weight in between goes up: 450 gives Medium and 750
    // ExtraBold, while 100 still gives Light.
    if (w <= 300) return QFont::Light;
    if (w <= 400) return QFont::Normal;
    if (w <= 500) return QFont::Medium;
    if (w <= 600) return QFont::DemiBold;
    if (w <= 700) return QFont::Bold;
    return QFont::ExtraBold;
}

// One picture of an asset path ("packages/shared/..."), fitted to contain.
class AssetPicture : public QWidget {
public:
    AssetPicture(QString path, double size, QWidget* parent) : QWidget(parent), path_(std::move(path)) {
        setObjectName(QStringLiteral("app.error.image"));
        setFixedSize(int(std::lround(size)), int(std::lround(size)));
        // Lets clicks on the picture through to the error block, which handles the retry; its
        // labels do the same.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawPixmap(0, 0, commonAssetPixmap(QStringLiteral(":/") + path_, size(), std::nullopt, devicePixelRatioF()));
    }

private:
    QString path_;
};

}  // namespace

QString dimensionText(double value) {
    // Whole values keep one decimal: 120 gives "120.0px" and 12.5 gives "12.5px". The finite and
    // 1e15 checks keep the cast to qint64 in range; a value that fails them is written in general
    // form, so 1e15 gives "1e+15px".
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 1e15)
        return QString::number(static_cast<qint64>(value)) + QStringLiteral(".0px");
    return QString::number(value, 'g', 15) + QStringLiteral("px");
}

// Overrides entries in copies of the default variant's maps, leaving the others as they were. The
// image size is used for both the height and the font size, so 120 gives "120.0px" twice. The
// colour goes into the item defaults and, if there is one, the first item.
vexa::VariantConfig appEmptyVariant(const AppVexaEmptyParams& p) {
    const vexa::VariantConfig base = vexa::empty_variants::getVexaVariant(QStringLiteral("default-empty"));
    QVariantMap layout = base.layout();
    layout.insert(QStringLiteral("center"), QStringLiteral("false"));
    layout.insert(QStringLiteral("imageHeight"), dimensionText(p.imageSize));
    layout.insert(QStringLiteral("imageFontSize"), dimensionText(p.imageSize));
    layout.insert(QStringLiteral("gap"), dimensionText(p.gap));
    const QString color = opaqueHex(vexa::VexaTheme::colorFg().auxiliary());
    QVariantMap defaults = base.itemDefaults();
    defaults.insert(QStringLiteral("color"), color);
    QList<QVariantMap> items = base.item();
    if (!items.isEmpty()) items[0].insert(QStringLiteral("color"), color);
    return base.copyWith(layout, std::nullopt, defaults, items);
}

AppVexaEmpty::AppVexaEmpty(AppVexaEmptyParams params, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("app.empty"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QVariantMap props{{QStringLiteral("image"), params.image},
                            {QStringLiteral("description"), params.description}};
    column->addWidget(new vexa::MEmptyVexa(appEmptyVariant(params), props, this));
    column->addSpacing(int(std::lround(params.bottomSpace)));
}

AppVexaError::AppVexaError(NetworkWatch& watch, kit::Translations& translations, AppVexaErrorParams params,
                           QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
    setObjectName(QStringLiteral("app.error"));
    // The cached state gives the first message its wording; without a monitor the flag then keeps
    // this value.
    offline_ = !watch.hasRealNetworkCached();
    if (ConnectivityMonitor* monitor = watch.monitor())
        connect(monitor, &ConnectivityMonitor::changed, this, &AppVexaError::onReport);
    connect(&translations, &kit::Translations::languageChanged, this, &AppVexaError::rebuild);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new AssetPicture(params_.image, params_.imageSize, this), 0, Qt::AlignHCenter);
    column->addSpacing(int(std::lround(params_.messageGap)));
    QFont font = this->font();
    font.setPixelSize(int(std::lround(vexa::VexaTheme::fontSize().bodyText())));
    font.setWeight(weightOf(vexa::VexaTheme::fontWeight().regular()));
    auto label = [&](const QString& name) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        l->setFont(font);
        l->setAlignment(Qt::AlignHCenter);
        l->setWordWrap(true);
        l->setTextFormat(Qt::PlainText);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, vexa::VexaTheme::colorFg().auxiliary());
        l->setPalette(pal);
        return l;
    };
    text_ = label(QStringLiteral("app.error.message"));
    column->addWidget(text_);
    column->addSpacing(int(std::lround(params_.retryGap)));
    retry_ = label(QStringLiteral("app.error.retry"));
    column->addWidget(retry_);
    column->addSpacing(int(std::lround(params_.bottomSpace)));
    setCursor(Qt::PointingHandCursor);
    // Comes last because it writes to both labels, which must exist by then.
    rebuild();
}

QString AppVexaError::shownText() const { return text_->text(); }

// Filters reports in two steps: a list equal to the last one is dropped, then one that leaves the
// offline state as it was. Going from one real network to another therefore stores the new list
// but does not touch the labels. The first report passes the first step, as there is nothing to
// compare it with.
void AppVexaError::onReport(const QList<LinkType>& links) {
    if (lastReport_ && *lastReport_ == links) return;
    lastReport_ = links;
    const bool offline = !hasRealNetworkIn(links);
    if (offline == offline_) return;
    // Must be set before rebuild(), which picks the message from it.
    offline_ = offline;
    rebuild();
}

void AppVexaError::rebuild() {
    ++builds_;
    // Being offline wins over a message given by the caller, which comes back once a real network
    // is reported. The translations are looked up on each call, so a language change needs nothing
    // more than this method.
    if (offline_) text_->setText(kit::tr(QStringLiteral("networkConnectionError")));
    else text_->setText(params_.message ? *params_.message : kit::tr(QStringLiteral("feedbackLoadFailed")));
    retry_->setText(kit::tr(QStringLiteral("feedbackRetry")));
}

void AppVexaError::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go of the button outside the block cancels the retry, and without a callback the
    // click does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && params_.onRetry)
        params_.onRetry();
}

}  // namespace doro
