/*
 * Turns plain button parameters into the style and property maps of vexa::MButtonVexa and wraps
 * that component in Qt widgets. The variant functions take a library variant and return a copy
 * with rewritten default and per-item styles, while the props functions carry text, disabled and
 * loading state. Both wrappers fix their style at construction; the pair later refreshes its props
 * alone. In the pair, index 0 is cancel and index 1 is confirm in styles, props and click callback
 * alike, so these must change together. The two remaining buttons need no such component and call
 * back when the mouse is released inside them.
 */
#include "shared/common/widgets/app_buttons.h"

#include "shared/common/widgets/common_assets.h"

#include "vexa_export/components/m_button/m_button_vexa.h"
#include "vexa_export/components/m_button/variants.h"
#include "vexa_export/theme/vexa_semantic_theme.h"
#include "vexa_export/theme/vexa_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

namespace doro {
namespace {

using M = QVariantMap;

// These keys hold nested style maps, one per state, inside a style map. The constants after them
// are theme token paths used in place of literal colours.
const QString kHover = QStringLiteral("$hover");
const QString kActive = QStringLiteral("$active");
const QString kDisabled = QStringLiteral("$disabled");
const QString kAssist = QStringLiteral("color.semantic.type_border_color.assist");
// appButtonTheme() puts in the entry for this path, so styles using it need that theme.
const QString kFillSubtle = QStringLiteral("color.semantic.type_bg.bg-fill-subtle");
const QString kInverse = QStringLiteral("color.semantic.type_fg.inverse");

// One decimal is kept throughout: 32 becomes "32.0px".
QString px(double v) { return QString::number(v, 'f', 1) + QStringLiteral("px"); }

// Sets `key` on the style and, where present as maps, on its hover and pressed looks.
void putWithStates(M& style, const QString& key, const QVariant& value) {
    style.insert(key, value);
    for (const QString& state : {kHover, kActive}) {
        // A state without a map of its own is skipped, so no state look is added that the variant
        // didn't have.
        if (style.value(state).typeId() != QMetaType::QVariantMap) continue;
        M sub = style.value(state).toMap();
        sub.insert(key, value);
        style.insert(state, sub);
    }
}

// Applies `fn` to the item defaults and to every per-item style of a copy of `variant`.
template <class Fn>
vexa::VariantConfig mapStyles(const vexa::VariantConfig& variant, Fn fn) {
    // The item styles are rewritten along with the defaults, since an item can carry its own value
    // for the same key.
    QList<M> items = variant.item();
    for (M& item : items) item = fn(item);
    return variant.copyWith(std::nullopt, std::nullopt, fn(variant.itemDefaults()), items);
}

// Kept in lower case, because the lookup lowers the fill colour before comparing.
const QStringList kSolidBlue{QStringLiteral("#006cff"), QStringLiteral("#1677ff"), QStringLiteral("#4894fe"),
                             QStringLiteral("#80b5ff"), QStringLiteral("#57aefe")};

}  // namespace

// Gives "#rrggbb", with the alpha appended only when the colour isn't opaque: (0, 108, 255) gives
// "#006cff", and with alpha 128 "#006cff80". The alpha stands last, while QColor's own ARGB form
// has it first. appVexaButtonVariant() compares these strings, so a half-transparent white does
// not count as "#ffffff".
QString colorToHex(const QColor& color) {
    QString hex = QStringLiteral("#%1%2%3")
                      .arg(color.red(), 2, 16, QLatin1Char('0'))
                      .arg(color.green(), 2, 16, QLatin1Char('0'))
                      .arg(color.blue(), 2, 16, QLatin1Char('0'));
    if (color.alpha() != 255) hex += QStringLiteral("%1").arg(color.alpha(), 2, 16, QLatin1Char('0'));
    return hex.toLower();
}

QVariantMap applyVexaDisabledColors(const QVariantMap& style, const QVariant& background, const QVariant& text,
                                    const std::optional<QVariant>& border) {
    M out = style;
    // An existing disabled look is extended rather than replaced, so its other keys survive.
    // Without a border argument its border colour stays too.
    M disabled = style.value(kDisabled).typeId() == QMetaType::QVariantMap ? style.value(kDisabled).toMap() : M{};
    disabled.insert(QStringLiteral("backgroundColor"), background);
    disabled.insert(QStringLiteral("color"), text);
    if (border) disabled.insert(QStringLiteral("borderColor"), *border);
    out.insert(kDisabled, disabled);
    return out;
}

// Unlike putWithStates(), this covers the disabled look as well, so the border doesn't change when
// the button is disabled.
QVariantMap applyButtonBorderToken(const QVariantMap& style) {
    M out = style;
    out.insert(QStringLiteral("borderColor"), kAssist);
    out.insert(QStringLiteral("borderWidth"), 1.0);
    for (const QString& state : {kHover, kActive, kDisabled}) {
        if (out.value(state).typeId() != QMetaType::QVariantMap) continue;
        M sub = out.value(state).toMap();
        sub.insert(QStringLiteral("borderColor"), kAssist);
        sub.insert(QStringLiteral("borderWidth"), 1.0);
        out.insert(state, sub);
    }
    return out;
}

QVariantMap applyDialogButtonSize(const QVariantMap& style, std::optional<double> height) {
    M out = style;
    out.insert(QStringLiteral("btnMinWidth"), QStringLiteral("60.0px"));
    out.insert(QStringLiteral("btnMaxWidth"), QStringLiteral("none"));
    // Height, minimum and maximum get the same value, which pins the button: 40 sets all three to
    // "40.0px". Without a height the variant's own values stay.
    if (height) {
        for (const char* key : {"height", "btnMinHeight", "btnMaxHeight"}) out.insert(QLatin1String(key), px(*height));
    }
    return out;
}

// Makes hover and pressed look like the resting state. Both maps are replaced, not merged, so
// other keys they held are gone, and a key missing from the style is left out rather than set
// empty.
QVariantMap freezeInteraction(const QVariantMap& style) {
    M frozen;
    for (const char* key : {"backgroundColor", "borderColor", "borderWidth", "color"}) {
        const QString k = QLatin1String(key);
        if (style.contains(k)) frozen.insert(k, style.value(k));
    }
    M out = style;
    out.insert(kHover, frozen);
    out.insert(kActive, frozen);
    return out;
}

// The theme is built on first use and kept for the life of the program, so the reference may be
// held on to.
const QVariantMap& appButtonTheme() {
    static const M theme = [] {
        M root = vexa::vexaTheme();
        M color = root.value(QStringLiteral("color")).toMap();
        M semantic = color.value(QStringLiteral("semantic")).toMap();
        M typeBg = semantic.value(QStringLiteral("type_bg")).toMap();
        typeBg.insert(QStringLiteral("bg-fill-subtle"),
                      M{{QStringLiteral("value"), QStringLiteral("#E5E6EB")},
                        {QStringLiteral("name"), QString::fromUtf8("禁用按钮浅填充背景")},
                        {QStringLiteral("comment"), QString::fromUtf8("按钮禁用态背景色")},
                        {QStringLiteral("fromKey"), QVariant()}});
        // Each nested map taken out above is a copy, so the change has to be stored back level by
        // level, from the inside out; otherwise the root would still hold the old values.
        semantic.insert(QStringLiteral("type_bg"), typeBg);
        color.insert(QStringLiteral("semantic"), semantic);
        root.insert(QStringLiteral("color"), color);
        return root;
    }();
    return theme;
}

vexa::VariantConfig appVexaButtonVariant(const AppVexaButtonParams& p) {
    const vexa::VariantConfig base = vexa::button_variants::getVexaVariant(p.variant);
    std::optional<QString> fill;
    if (p.backgroundColor) fill = colorToHex(*p.backgroundColor);
    // A colour token wins over a plain text colour when both are given.
    std::optional<QString> label = p.textColorToken;
    if (!label && p.textColor) label = colorToHex(*p.textColor);
    const bool solidBlue = fill && kSolidBlue.contains(fill->toLower());
    // A white button with any border colour gets the shared border token instead of the colour
    // asked for, in the disabled look too.
    const bool whiteWithBorder = p.borderColor && fill && *fill == QStringLiteral("#ffffff");
    std::optional<QString> border;
    // The order decides: white with border first, then the colour asked for, and a known solid
    // blue takes its own fill as border.
    if (whiteWithBorder) border = kAssist;
    else if (p.borderColor) border = colorToHex(*p.borderColor);
    else if (solidBlue) border = *fill;
    // A known solid blue has no visible border, even if a border colour was given: a "#1677ff"
    // fill alone yields that border colour with width 0.
    const double borderWidth = solidBlue ? 0.0 : 1.0;

    vexa::VariantConfig variant = base;
    const bool anyOverride =
        fill || label || border || p.fontSize || p.minWidth || p.borderRadius || p.horizontalPadding || p.height;
    if (anyOverride) {
        variant = mapStyles(variant, [&](M style) {
            // Colours and border also go into the hover and pressed maps. Otherwise the variant's
            // own state colours would come back as soon as the mouse is over the button.
            if (fill) putWithStates(style, QStringLiteral("backgroundColor"), *fill);
            if (label) putWithStates(style, QStringLiteral("color"), *label);
            if (border) {
                putWithStates(style, QStringLiteral("borderColor"), *border);
                putWithStates(style, QStringLiteral("borderWidth"), borderWidth);
                putWithStates(style, QStringLiteral("btnBorderStyle"), QStringLiteral("solid"));
            }
            if (p.fontSize) style.insert(QStringLiteral("fontSize"), *p.fontSize);
            if (p.minWidth) style.insert(QStringLiteral("btnMinWidth"), px(*p.minWidth));
            if (p.borderRadius) style.insert(QStringLiteral("borderRadius"), *p.borderRadius);
            if (p.horizontalPadding) style.insert(QStringLiteral("horizontalPadding"), *p.horizontalPadding);
            if (p.height) style.insert(QStringLiteral("height"), *p.height);
            return style;
        });
    }
    // Disabled colours are applied to every variant, with or without overrides, and come last so
    // that they win over what the variant brought along.
    const QVariant disabledBg = p.disabledBackgroundColor ? colorToHex(*p.disabledBackgroundColor) : kFillSubtle;
    const QVariant disabledText = p.disabledTextColor ? colorToHex(*p.disabledTextColor) : kInverse;
    std::optional<QVariant> disabledBorder;
    if (whiteWithBorder) disabledBorder = kAssist;
    else if (p.disabledBorderColor) disabledBorder = colorToHex(*p.disabledBorderColor);
    return mapStyles(variant, [&](const M& style) {
        return applyVexaDisabledColors(style, disabledBg, disabledText, disabledBorder);
    });
}

QVariantMap appVexaButtonProps(const AppVexaButtonParams& p) {
    M item{{QStringLiteral("text"), p.text}};
    if (p.icon) item.insert(QStringLiteral("icon"), *p.icon);
    if (p.semanticIdentifier) item.insert(QStringLiteral("semanticIdentifier"), *p.semanticIdentifier);
    // For a single button, loading and disabled are plain values; the pair passes lists with one
    // entry per button.
    return M{{QStringLiteral("data"), QVariantList{item}},
             {QStringLiteral("loading"), p.loading},
             {QStringLiteral("disabled"), p.disabled}};
}

AppVexaButton::AppVexaButton(AppVexaButtonParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
    if (params_.semanticIdentifier) setObjectName(*params_.semanticIdentifier + QStringLiteral(".frame"));
    // The click handler keeps its own copy of the callback and so doesn't refer to this widget.
    // The index can be ignored, as there is just one item.
    auto onPressed = params_.onPressed;
    button_ = new vexa::MButtonVexa(
        appVexaButtonVariant(params_), appVexaButtonProps(params_), appButtonTheme(),
        [onPressed](int) {
            if (onPressed) onPressed();
        },
        this);
    // With a fixed height there is no layout, and resizeEvent() fits the inner button to the box.
    // Without one, the layout does that. The conversion cuts fractions, so 32.5 becomes 32.
    if (params_.height) {
        setFixedHeight(int(*params_.height));
    } else {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(button_);
    }
}

QSize AppVexaButton::sizeHint() const {
    const QSize hint = button_->sizeHint();
    // With a fixed height and no width limit the box is 280 wide.
    if (params_.height) return QSize(280, int(*params_.height));
    return hint;
}

int AppVexaButton::heightForWidth(int width) const { return button_->heightForWidth(width); }

void AppVexaButton::resizeEvent(QResizeEvent* event) {
    // Needed in the fixed-height case only, as no layout sizes the inner button there.
    if (params_.height) button_->setGeometry(QRect(QPoint(0, 0), event->size()));
    QWidget::resizeEvent(event);
}

vexa::VariantConfig appVexaButtonPairVariant(const AppVexaButtonPairParams& p) {
    const vexa::VariantConfig base = vexa::button_variants::getVexaVariant(p.variant);
    M appearance = base.appearance();
    appearance.insert(QStringLiteral("mode"), QStringLiteral("runtime"));
    M layout = base.layout();
    layout.insert(QStringLiteral("paddingTop"), QStringLiteral("spacing.semantic.alias.none"));
    layout.insert(QStringLiteral("paddingBottom"), QStringLiteral("spacing.semantic.alias.none"));
    if (!p.expand) {
        layout.insert(QStringLiteral("distributionMode"), QStringLiteral("fixedSize"));
        layout.insert(QStringLiteral("wrap"), QStringLiteral("nowrap"));
    }
    // Size, border, padding and freezing are applied in this order because later steps build on
    // earlier ones; the defaults get size and padding but no border.
    M defaults = applyDialogButtonSize(base.itemDefaults(), p.height);
    QList<M> items = base.item();
    for (M& item : items) item = applyDialogButtonSize(item, p.height);
    // Only the cancel button gets the border token. The check allows for a variant without item
    // styles.
    if (!items.isEmpty()) items[0] = applyButtonBorderToken(items[0]);
    if (p.horizontalPadding) {
        defaults.insert(QStringLiteral("horizontalPadding"), *p.horizontalPadding);
        for (M& item : items) item.insert(QStringLiteral("horizontalPadding"), *p.horizontalPadding);
    }
    // Freezing has to follow the border step, since it copies the border now in the style to hover
    // and pressed.
    if (p.freezeCancelInteraction && !items.isEmpty()) items[0] = freezeInteraction(items[0]);
    if (items.size() > 1) {
        const QVariant text = p.confirmDisabledTextColor ? colorToHex(*p.confirmDisabledTextColor) : kInverse;
        // No border is passed, so whatever disabled border the variant has for the confirm button
        // remains.
        items[1] = applyVexaDisabledColors(items[1], kFillSubtle, text);
    }
    return base.copyWith(layout, appearance, defaults, items);
}

QVariantMap appVexaButtonPairProps(const AppVexaButtonPairParams& p) {
    M cancel{{QStringLiteral("text"), p.cancelText}};
    if (p.cancelSemanticIdentifier) cancel.insert(QStringLiteral("semanticIdentifier"), *p.cancelSemanticIdentifier);
    M confirm{{QStringLiteral("text"), p.confirmText}};
    if (p.confirmSemanticIdentifier) confirm.insert(QStringLiteral("semanticIdentifier"), *p.confirmSemanticIdentifier);
    // The entries follow the order of the data list. Cancel is passed as enabled and not loading,
    // whatever state confirm is in.
    return M{{QStringLiteral("data"), QVariantList{cancel, confirm}},
             {QStringLiteral("disabled"), QVariantList{false, !p.confirmEnabled}},
             {QStringLiteral("loading"), QVariantList{false, p.confirmLoading}}};
}

AppVexaButtonPair::AppVexaButtonPair(AppVexaButtonPairParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
    auto onCancel = params_.onCancel;
    auto onConfirm = params_.onConfirm;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new vexa::MButtonVexa(
        appVexaButtonPairVariant(params_), appVexaButtonPairProps(params_), appButtonTheme(),
        [onCancel, onConfirm](int index) {
            // Index 0 is cancel; any other index counts as confirm.
            if (index == 0) {
                if (onCancel) onCancel();
            } else if (onConfirm) {
                onConfirm();
            }
        },
        this);
    layout->addWidget(button_);
    if (params_.height) setFixedHeight(int(*params_.height));
}

void AppVexaButtonPair::setConfirmEnabled(bool enabled) {
    // An unchanged value returns early, so the inner button isn't refreshed for nothing.
    if (params_.confirmEnabled == enabled) return;
    params_.confirmEnabled = enabled;
    // The props are rebuilt in full from params_, so text, loading state and identifiers set
    // before are kept. The style needs no rebuild, because the disabled colours are already part
    // of it.
    button_->setProps(appVexaButtonPairProps(params_));
}

void AppVexaButtonPair::setConfirm(const QString& text, bool enabled) {
    // Text and enabled state change together with one refresh, so the new text isn't shown with
    // the old state in between.
    if (params_.confirmText == text && params_.confirmEnabled == enabled) return;
    params_.confirmText = text;
    params_.confirmEnabled = enabled;
    button_->setProps(appVexaButtonPairProps(params_));
}

QSize AppVexaButtonPair::sizeHint() const {
    // Uses the same 280 width as the single button when the height is fixed.
    if (params_.height) return QSize(280, int(*params_.height));
    return button_->sizeHint();
}

int AppVexaButtonPair::heightForWidth(int width) const { return button_->heightForWidth(width); }

KVRIconButton::KVRIconButton(std::function<void()> onPressed, QWidget* parent)
    : QWidget(parent), onPressed_(std::move(onPressed)) {
    setFixedSize(25, 25);
    // Without a callback the cursor stays normal, as a click would do nothing.
    if (onPressed_) setCursor(Qt::PointingHandCursor);
}

void KVRIconButton::mousePressEvent(QMouseEvent* event) {
    pressed_ = true;
    update();
    // Accepting the press makes Qt send the release here too, even if the mouse has left the
    // widget by then, so the pressed look gets cleared.
    event->accept();
}

void KVRIconButton::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the button before letting go cancels the click.
    const bool inside = rect().contains(event->position().toPoint());
    pressed_ = false;
    update();
    // The callback runs last and no member is used after it, so it may delete this widget, for
    // example by closing its window.
    if (inside && onPressed_) onPressed_();
}

void KVRIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (pressed_) {
        // Without this the highlight would be drawn with an outline. Its black has alpha 20 of
        // 255, about 8 %.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 20));
        p.drawRoundedRect(rect(), 4, 4);
    }
    // The standard close cross, 16 wide, black at 45 %.
    QPen pen(QColor(0, 0, 0, int(255 * 0.45)), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The diagonals span a 10 by 10 box around the centre; in the fixed 25 by 25 widget it runs
    // from 7.5 to 17.5 both ways.
    const QRectF r(QPointF(width() / 2.0 - 5, height() / 2.0 - 5), QSizeF(10, 10));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

CommonBackButton::CommonBackButton(std::function<void()> onTap, const QString& label, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    const QColor color = vexa::VexaTheme::colorFg().defaultValue();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* icon = new CommonIconAsset(QStringLiteral("appbar_back.png"), 24, 24, color, this);
    // Icon and label let mouse events through, so the whole row acts as one button and the release
    // arrives at this widget.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(icon);
    if (!label.isEmpty()) {
        auto* text = new QLabel(label, this);
        // Plain text keeps a label containing markup characters from being rendered as rich text.
        text->setTextFormat(Qt::PlainText);
        QFont f = text->font();
        f.setPixelSize(int(vexa::VexaTheme::fontSize().bodyText()));
        text->setFont(f);
        QPalette pal = text->palette();
        pal.setColor(QPalette::WindowText, color);
        text->setPalette(pal);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(text);
        label_ = text;
    }
    // Keeps the button at the size its layout asks for, so the clickable area doesn't stretch
    // across a wider parent.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CommonBackButton::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the row does nothing. The callback is the last step, so it may remove the
    // page that holds this button.
    if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

}  // namespace doro
