#pragma once

#include "doro/common/widgets/custom_title_bar.h"
#include "shared/base/base_view.h"

#include "kit/mountable.h"

#include <QColor>
#include <QPainter>
#include <QVBoxLayout>

namespace doro {

// The frame of every desktop route page: the title bar across the top, the page's body below it,
// on the page's background colour. A page builds its body in getChild(), which runs once when the
// page is mounted; the body's own views are mounted with it.
template <class C>
class DesktopShellBaseView : public BaseView<C> {
public:
    explicit DesktopShellBaseView(QWidget* parent = nullptr) : BaseView<C>(parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        titleBar_ = new CustomTitleBar(this);
        column->addWidget(titleBar_);
        column_ = column;
    }

    virtual QColor getBackGroundColor() const = 0;
    CustomTitleBar* titleBar() const { return titleBar_; }
    QWidget* body() const { return body_; }

protected:
    virtual QWidget* getChild() = 0;

    void initState() override {
        BaseView<C>::initState();
        // An opaque page hides the window frame under it: repainting a part of the page paints
        // none of the frame.
        this->setAttribute(Qt::WA_OpaquePaintEvent, getBackGroundColor().alpha() == 255);
        if (body_) return;
        body_ = getChild();
        column_->addWidget(body_, 1);
        kit::mount(body_);
        for (QWidget* w : body_->findChildren<QWidget*>()) kit::mount(w);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(this->rect(), getBackGroundColor());
    }

private:
    CustomTitleBar* titleBar_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* body_ = nullptr;
};

// A place where another screen's view is shown: empty, carrying its automation id.
QWidget* makeViewSlot(const QString& automationId, QWidget* parent = nullptr);
// `child` centred at the top of a column at most `maxWidth` wide.
QWidget* centredColumn(QWidget* child, int maxWidth, QWidget* parent = nullptr);

}  // namespace doro
