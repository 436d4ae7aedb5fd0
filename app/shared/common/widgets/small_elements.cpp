/*
 * Shows a content widget in a sheet on the overlay layer found for a context and waits for its
 * result, and separately offers a bare line edit tied to a caller's text controller. The sheet is
 * built and measured once, before the wait begins, so its height limits come from the layer's size
 * at opening.
 */
#include "shared/common/widgets/small_elements.h"

#include "shared/common/widgets/dialog_route.h"

#include "vexa_components/vexa/core/text_editing_controller.h"

#include "kit/overlay.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace doro {
namespace {

class SheetSurface : public QWidget {
public:
    SheetSurface(double radius, QColor fill) : radius_(radius), fill_(fill) {
        setObjectName(QStringLiteral("app.bottom.sheet"));
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r = rect();
        // Top corners rounded, bottom corners square.
        path.addRoundedRect(r, radius_, radius_);
        path.addRect(QRectF(r.left(), r.top() + radius_, r.width(), r.height() - radius_));
        p.fillPath(path.simplified(), fill_);
    }

private:
    double radius_;
    QColor fill_;
};

}  // namespace

// Takes over `content`, which must not be null: it is either moved into the scroll area or, when
// there is no layer to show it on, deleted. In that second case the caller gets an invalid
// QVariant.
QCoro::Task<QVariant> AppBottomSheet::show(QWidget* content, QWidget* context, double radius) {
    QPointer<kit::OverlayLayer> layer = overlayFor(context);
    if (!layer) {
        content->deleteLater();
        co_return QVariant();
    }
    auto* sheet = new SheetSurface(radius, tokenColor(QStringLiteral("color.semantic.type_bg.bg-default"), Qt::white));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 24, 20, 24);
    auto* scroll = new QScrollArea(sheet);
    scroll->setObjectName(QStringLiteral("app.bottom.sheet.scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    // Otherwise the viewport would paint its own background over the sheet's fill.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    column->addWidget(scroll);
    // As tall as the content, up to the full height.
    sheet->setMaximumHeight(layer->height());
    // The 48 is the column's top and bottom margin, 24 each. On a layer 800 high, content of 300
    // gets 300 and content of 900 gets 752 and scrolls; a layer lower than 48 gives 0.
    scroll->setMinimumHeight(std::min(content->sizeHint().height(), std::max(0, layer->height() - 48)));
    kit::DialogOptions options;
    options.barrierColor = QColor(0, 0, 0, int(255 * 0.54));
    co_return co_await layer->showBottomSheet(sheet, options);
}

InlineRenameTextField::InlineRenameTextField(vexa::TextEditingController* controller, const QFont& font, bool enabled,
                                             QWidget* parent)
    : QLineEdit(parent) {
    setObjectName(QStringLiteral("inline.rename.field"));
    setFrame(false);
    setFont(font);
    setEnabled(enabled);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; padding: 0; }"));
    // Arrow keys follow the order of the text, also where right-to-left text is mixed in.
    setCursorMoveStyle(Qt::LogicalMoveStyle);
    // Without a controller the field is an ordinary line edit that holds its own text.
    if (controller) new vexa::LineEditBinding(this, controller, this);
}

}  // namespace doro
