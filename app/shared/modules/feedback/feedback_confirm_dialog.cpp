/*
 * Asks a yes/no question in a rounded white card on the window's overlay and hands the answer back
 * to a waiting coroutine. show() finds the overlay, creates the dialog and awaits it; a button
 * click closes it through the same overlay with true or false, and that value resumes show(). The
 * pageTitleLayout flag runs through the whole layout and picks larger texts, taller buttons and a
 * footer shared equally by both buttons.
 */
#include "shared/modules/feedback/feedback_confirm_dialog.h"

#include "shared/common/widgets/common_assets.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/modules/feedback/feedback_style.h"

#include "kit/overlay.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace doro {

namespace fs = feedback_style;

namespace {

QPushButton* dialogButton(const QString& id, const QString& text, const QColor& fg, const QColor& bg,
                          const QColor& border, bool pageTitleLayout, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(id);
    b->setAccessibleName(text);
    b->setCursor(Qt::PointingHandCursor);
    // The fixed height pairs with the font size below: 44 px with 16 px text in the page-title
    // layout, else 32 px with 14 px. The 15 px padding and the 1 px border together keep the text
    // 16 px from the side edges.
    b->setFixedHeight(pageTitleLayout ? 44 : 32);
    b->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %3;border-radius:6px;"
                                    "padding:0 15px;font-size:%4px;font-weight:400;}")
                         .arg(fs::css(fg), fs::css(bg), fs::css(border))
                         .arg(pageTitleLayout ? 16 : 14));
    return b;
}

}  // namespace

FeedbackConfirmDialog::FeedbackConfirmDialog(const QString& title, const QString& body, const QString& cancelText,
                                             const QString& confirmText, const QString& semanticsId,
                                             FeedbackDialogIcon icon, bool pageTitleLayout, QWidget* parent)
    : QWidget(parent) {
    setObjectName(semanticsId + QStringLiteral(".dialog"));
    // The margins leave 320 - 2 * 24 = 272 px for the content. An icon takes 24 + 12 of that, so
    // the texts beside it get 236 px.
    setFixedWidth(320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    // With an icon, title and message stand in a column beside it.
    auto* head = new QHBoxLayout();
    head->setSpacing(12);
    if (icon != FeedbackDialogIcon::none) {
        auto* mark = new QLabel(this);
        const bool warning = icon == FeedbackDialogIcon::warning;
        mark->setObjectName(semanticsId +
                            (warning ? QStringLiteral(".icon.warning") : QStringLiteral(".icon.success")));
        mark->setFixedSize(24, 24);
        mark->setPixmap(commonIconPixmap(warning ? QStringLiteral("warning.png") : QStringLiteral("success.png"),
                                         QSizeF(24, 24), warning ? fs::kWarning : fs::kSuccess));
        // Top alignment keeps the icon beside the title when the message wraps to several lines.
        head->addWidget(mark, 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    auto* titleLabel = fs::label(title, pageTitleLayout ? 20 : 16, 500, QColor(0x32, 0x4A, 0x59), this,
                                 semanticsId + QStringLiteral(".title"));
    // The width is fixed, so a long title has to wrap and grow downwards.
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    texts->addSpacing(8);
    auto* bodyLabel = fs::label(body, 14, 400, QColor(0x32, 0x4A, 0x59), this, semanticsId + QStringLiteral(".body"));
    bodyLabel->setWordWrap(true);
    texts->addWidget(bodyLabel);
    head->addLayout(texts, 1);
    column->addLayout(head);
    column->addSpacing(pageTitleLayout ? 24 : 12);
    auto* footer = new QHBoxLayout();
    footer->setSpacing(12);
    // The stretch pushes both buttons to the right at their natural width. In the page-title
    // layout they have equal stretch factors instead, which gives (272 - 12) / 2 = 130 px each
    // while their texts fit.
    if (!pageTitleLayout) footer->addStretch(1);
    auto* cancel = dialogButton(semanticsId + QStringLiteral(".cancel"), cancelText, QColor(0, 0, 0, 224), Qt::white,
                                fs::kAssistBorder, pageTitleLayout, this);
    auto* confirm = dialogButton(semanticsId + QStringLiteral(".confirm"), confirmText, Qt::white, fs::kBrand,
                                 fs::kBrand, pageTitleLayout, this);
    footer->addWidget(cancel, pageTitleLayout ? 1 : 0);
    footer->addWidget(confirm, pageTitleLayout ? 1 : 0);
    column->addLayout(footer);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (auto* layer = overlayFor(this)) layer->closeDialog(this, false);
    });
    connect(confirm, &QPushButton::clicked, this, [this] {
        if (auto* layer = overlayFor(this)) layer->closeDialog(this, true);
    });
}

void FeedbackConfirmDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The corners outside the rounded path stay unpainted.
    path.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(path, Qt::white);
}

QCoro::Task<bool> FeedbackConfirmDialog::show(QWidget* context, const QString& title, const QString& body,
                                              const QString& cancelText, const QString& confirmText,
                                              const QString& semanticsId, FeedbackDialogIcon icon,
                                              bool pageTitleLayout) {
    kit::OverlayLayer* layer = overlayFor(context);
    // A context without an overlay gives the same false as a cancel. The dialog is created after
    // this check, so nothing is left behind on this path.
    if (!layer) co_return false;
    auto* content = new FeedbackConfirmDialog(title, body, cancelText, confirmText, semanticsId, icon, pageTitleLayout);
    kit::DialogOptions options;
    options.barrierDismissible = false;
    const QVariant result = co_await layer->showDialog(content, options);
    // The type test comes first because toBool() converts other types: a QVariant holding 1 would
    // read as true. A dialog closed without a value gives an invalid QVariant and so false.
    co_return result.typeId() == QMetaType::Bool&& result.toBool();
}

}  // namespace doro
