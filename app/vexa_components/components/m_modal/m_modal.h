#pragma once

#include "vexa_components/vexa/core/component_definition.h"
#include "vexa_components/vexa/core/theme_resolver.h"

#include <QColor>
#include <QList>
#include <QMarginsF>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

QT_FORWARD_DECLARE_CLASS(QScrollArea)

namespace vexa {

class MButton;
class TextBlock;

struct MModalInputs {
    QString title = QStringLiteral("提示");
    QString body = QStringLiteral("请确认当前操作。");
    std::optional<QString> iconAsset;
    QStringList footerLabels{QStringLiteral("取消"), QStringLiteral("确定")};
    QStringList footerKeys{QStringLiteral("cancel"), QStringLiteral("ok")};
    // Handed over to the modal, which owns them.
    QList<QWidget*> footerChildren;
    QWidget* bodyChild = nullptr;
    QWidget* titleIcon = nullptr;
    bool open = true;
    bool centered = true;
    bool showTitle = true;
    bool showFooter = true;
    bool scrollable = false;
    bool keyboardAvoiding = false;
    bool confirmLoading = false;
    QVariantMap theme;
    std::function<void()> onOk;
    std::function<void()> onCancel;
    std::optional<QString> titleSemanticIdentifier;
    std::optional<QString> bodySemanticIdentifier;
};

struct MModalLook {
    double width = 460;
    QMarginsF padding{24, 24, 24, 24};
    double bodyGap = 16;
    double footerMarginTop = 16;
    double footerContentHeight = 40;
    double footerGap = 8;
    QString footerJustify = QStringLiteral("end");
    QColor background{Qt::white};
    QColor border{0xFFE4E7EDu};
    double radius = 10;
    QList<Shadow> shadows;
    QColor titleColor{0xFF303133u};
    double titleFontSize = 16;
    int titleWeight = 400;
    std::optional<QString> iconAsset;
    std::optional<QString> iconColor;
    double iconSize = 20;
    double iconGap = 8;
    QColor bodyColor{0xFF303133u};
    double bodyFontSize = 14;
    int bodyWeight = 400;
    double bodyLineHeight = 1.5;
    Qt::Alignment bodyAlign = Qt::AlignLeft;
    double footerBorderTop = 0;
    QColor footerBorderColor{0xFFE4E7EDu};
    QMarginsF footerPadding;
};

// The frame of a dialog: a rounded, bordered, shadowed box with an optional title row (and
// icon), a body (text or a widget, optionally scrolling) and a footer of the caller's widgets or
// buttons. Showing it, its barrier and its dismissal belong to the caller.
class MModal : public QWidget {
    Q_OBJECT
public:
    MModal(MModalVariantConfig variant, MModalInputs inputs, QWidget* parent = nullptr);

    const MModalLook& look() const { return look_; }
    const MModalInputs& inputs() const { return inputs_; }
    bool hasTitle() const;
    bool hasFooter() const;
    // The box drawn (in this widget's coordinates); empty when closed.
    QRect boxRect() const;
    QWidget* box() const { return box_; }
    TextBlock* titleText() const { return title_; }
    QWidget* bodyContent() const { return body_; }
    QWidget* iconWidget() const { return icon_; }
    QWidget* footer() const { return footer_; }
    MButton* footerButtons() const { return buttons_; }
    QScrollArea* bodyScroll() const { return scroll_; }
    // The scroll area's height limit for the current height, none when not scrollable.
    std::optional<double> bodyLimit() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return !inputs_.scrollable; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void relayout();
    double boxWidthFor(double available) const;

    MModalVariantConfig variant_;
    MModalInputs inputs_;
    MModalLook look_;
    QVariant widthValue_;
    QWidget* box_ = nullptr;
    TextBlock* title_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* icon_ = nullptr;
    QWidget* footer_ = nullptr;
    MButton* buttons_ = nullptr;
    QScrollArea* scroll_ = nullptr;
};

// The box width for a "width" value: "vw" against the screen width, "%" against the available
// width, else a dimension; 460 when nothing applies.
double modalResolveWidth(const ThemeResolver& resolver, const QVariant& value, std::optional<double> available,
                         std::optional<double> screen);
// Weight of the title and body: up to 400 gives 400, then bucketed up to 800.
int modalFontWeight(const QVariant& resolved);
// The shadow: the level-2 token (or a soft default) when absent; a given value that does not
// resolve means none.
QList<Shadow> modalShadows(const ThemeResolver& resolver, const QVariant& value);
// The scrolling body's height limit in a space of height `space`: space - reserved, at least 80,
// never more than the space.
double modalBodyLimit(double space, double reserved);

}  // namespace vexa
