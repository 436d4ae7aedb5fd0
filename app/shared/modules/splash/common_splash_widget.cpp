/*
 * Builds the splash page and hands control to its controller after the page has been shown. The
 * constructor lays out the artwork; initState and showEvent both lead to startAfterFirstFrame,
 * which queues a single onReady call. The controller answers with a commonNavigate action, and the
 * listener set in initState turns its route into a call on the root navigator.
 */
#include "shared/modules/splash/common_splash_widget.h"

#include "shared/modules/home_nav/svg_image.h"
#include "shared/services/app_version/app_version_service.h"

#include "kit/navigator.h"
#include "kit/translations.h"

#include <QFont>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace doro {

namespace {

QLabel* artwork(const QString& file, QSize size, const QString& id, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(id);
    label->setAccessibleName(id);
    label->setFixedSize(size);
    label->setPixmap(renderSvg(QStringLiteral(":/splash/") + file, size));
    return label;
}

}  // namespace

CommonSplashWidget::CommonSplashWidget(CommonSplashConfig config, QWidget* parent, CommonSplashServices services,
                                       kit::Translations& translations)
    : BaseView(parent), config_(std::move(config)), services_(services), translations_(translations) {
    setObjectName(QStringLiteral("splash.view"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(0);
    // This stretch and the equal one below the slogan share the spare height, so wordmark and
    // slogan sit centred in the space above the logo and footer.
    column->addStretch(1);
    column->addWidget(
        artwork(QStringLiteral("doro_logo_text.svg"), QSize(138, 33), QStringLiteral("splash.wordmark"), this), 0,
        Qt::AlignHCenter);
    column->addSpacing(12);
    slogan_ = new QLabel(this);
    slogan_->setObjectName(QStringLiteral("splash.slogan"));
    column->addWidget(slogan_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    column->addWidget(artwork(QStringLiteral("doro_logo_blue.svg"), QSize(64, 64), QStringLiteral("splash.logo"), this),
                      0, Qt::AlignHCenter);
    column->addSpacing(8);
    auto* footer = new QLabel(QString::fromUtf8(kFooter), this);
    footer->setObjectName(QStringLiteral("splash.footer"));
    footer->setTextFormat(Qt::PlainText);
    QFont caption = footer->font();
    caption.setPixelSize(12);
    footer->setFont(caption);
    footer->setStyleSheet(QStringLiteral("color: #86909C;"));
    column->addWidget(footer, 0, Qt::AlignHCenter);
    showSlogan();
}

bool CommonSplashWidget::appIsChinese() const {
    if (AppVersionService* service = AppVersionService::instance()) return service->isChinese();
    // Without the version service the locale decides, by language alone, so every Chinese region
    // counts. No locale at all also counts as Chinese.
    const auto locale = translations_.locale();
    return !locale || locale->language() == QLocale::Chinese;
}

void CommonSplashWidget::showSlogan() {
    const bool zh = appIsChinese();
    // The two slogans differ in width, 149 against 261 pixels, so the fixed size has to change
    // together with the picture on each language switch.
    const QSize size = zh ? QSize(149, 20) : QSize(261, 20);
    slogan_->setFixedSize(size);
    slogan_->setPixmap(renderSvg(
        QStringLiteral(":/splash/") + (zh ? QStringLiteral("doro_slogan.svg") : QStringLiteral("doro_slogan_en.svg")),
        size));
}

void CommonSplashWidget::retranslate() { showSlogan(); }

std::shared_ptr<CommonSplashController> CommonSplashWidget::createController() {
    return std::make_shared<CommonSplashController>(services_, config_);
}

void CommonSplashWidget::initState() {
    BaseView::initState();
    addUiActionListener(UiActionType::commonNavigate, [](const QVariant& route, const QVariant&, const QVariant&) {
        // A route that is not a string, or is empty, is dropped and the splash stays.
        if (route.typeId() != QMetaType::QString || route.toString().isEmpty()) return;
        if (kit::Navigator* nav = kit::Navigator::root()) nav->offAll(route.toString());
    });
    // A page shown before it had a controller got nothing from its show event, so the start is
    // made up for here.
    if (isVisible()) startAfterFirstFrame();
}

void CommonSplashWidget::showEvent(QShowEvent* event) {
    BaseView::showEvent(event);
    startAfterFirstFrame();
}

void CommonSplashWidget::startAfterFirstFrame() {
    // The flag is set only once a controller exists; an earlier show event therefore does not use
    // up the single start.
    if (readyScheduled_ || !controller()) return;
    readyScheduled_ = true;
    QPointer<CommonSplashController> c(controller());
    QTimer::singleShot(0, this, [c] {
        if (c) c->onReady();
    });
}

}  // namespace doro
