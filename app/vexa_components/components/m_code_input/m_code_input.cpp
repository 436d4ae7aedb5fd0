/*
 * Draws a row of code cells and takes the typing through an invisible line edit stretched over
 * them. The text lives in a TextEditingController, either supplied by the caller or owned by the
 * widget, and current_ is the trimmed copy that painting reads. User edits arrive through the
 * binding in onEdited and are reported to the callbacks, while changes made on the controller only
 * refresh the cells. Cell geometry is computed from the current width whenever it is needed, so a
 * resize leaves nothing to recalculate.
 */
#include "vexa_components/components/m_code_input/m_code_input.h"

#include "vexa_components/vexa/core/text_editing_controller.h"
#include "vexa_components/vexa/core/theme_resolver.h"
#include "vexa_components/vexa/core/values.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vexa {

MCodeInput::MCodeInput(MCodeInputVariantConfig variant, MCodeInputProps props, QVariantMap theme, MCodeInputLive live,
                       QWidget* parent)
    : QWidget(parent),
      variant_(std::move(variant)),
      props_(std::move(props)),
      theme_(std::move(theme)),
      live_(std::move(live)) {
    setObjectName(QStringLiteral("m-code-input"));
    const ThemeResolver r(theme_);
    auto lay = [&](const char* k) { return variant_.layout().value(QString::fromLatin1(k)); };
    auto app = [&](const char* k) { return variant_.appearance().value(QString::fromLatin1(k)); };
    look_.cellSize = r.resolveDimension(lay("cellSize")).value_or(48);
    look_.cellGap = r.resolveDimension(lay("cellGap")).value_or(4);
    look_.borderRadius = r.resolveDimension(lay("borderRadius")).value_or(8);
    look_.borderWidth = r.resolveDimension(lay("borderWidth")).value_or(1);
    look_.fontSize = r.resolveDimension(lay("fontSize")).value_or(24);
    look_.fontWeight = codeInputFontWeight(textOf(lay("fontWeight")));
    look_.cellBg = r.resolveColor(app("cellBg")).value_or(look_.cellBg);
    look_.borderColor = r.resolveColor(app("borderColor")).value_or(look_.borderColor);
    look_.focusedBorderColor = r.resolveColor(app("focusedBorderColor")).value_or(look_.focusedBorderColor);
    look_.textColor = r.resolveColor(app("textColor")).value_or(look_.textColor);
    if (props_.disabled) look_.opacity = r.resolveDimension(app("disabledOpacity")).value_or(0.5);

    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("m-code-input-field"));
    edit_->setFrame(false);
    edit_->setInputMethodHints(Qt::ImhDigitsOnly);
    // The field is made transparent rather than hidden, because a hidden widget cannot take focus
    // or input.
    auto* hidden = new QGraphicsOpacityEffect(edit_);
    hidden->setOpacity(0);
    edit_->setGraphicsEffect(hidden);
    // The cell borders depend on the field's focus, which this widget learns of only through the
    // filter.
    edit_->installEventFilter(this);
    // The binding must exist before takeController, which hands it the controller.
    binding_ = new LineEditBinding(edit_, nullptr, this);
    connect(binding_, &LineEditBinding::edited, this, &MCodeInput::onEdited);

    takeController(live_.controller, cutText(props_.value, props_.maxLength));
    // A supplied controller's text takes precedence over the value prop.
    current_ = cutText(owned_ ? props_.value : controller_->text(), props_.maxLength);
    applyProps();
    if (props_.autofocus && !props_.disabled) edit_->setFocus(Qt::OtherFocusReason);
}

// Cuts the controller's signals before the members that their handler uses are destroyed. The
// pointer is already null if a supplied controller died first.
MCodeInput::~MCodeInput() {
    if (controller_) disconnect(controller_, nullptr, this, nullptr);
}

void MCodeInput::applyProps() {
    edit_->setMaxLength(props_.maxLength);
    edit_->setEnabled(!props_.disabled);
    setCursor(props_.disabled ? Qt::ArrowCursor : Qt::IBeamCursor);
    // The field covers the whole widget, so the cursor has to be set on it as well.
    edit_->setCursor(cursor());
    if (props_.disabled) {
        // setGraphicsEffect takes ownership and deletes the previous effect, so creating a new one
        // on each call does not pile them up.
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(look_.opacity);
        setGraphicsEffect(effect);
    } else {
        setGraphicsEffect(nullptr);
    }
    updateGeometry();
    update();
}

// Switches to the given controller, or to a new owned one holding ownedText when it is null. The
// old controller is disconnected first so that its later changes no longer reach the cells.
void MCodeInput::takeController(TextEditingController* controller, const QString& ownedText) {
    if (controller_) disconnect(controller_, nullptr, this, nullptr);
    if (owned_) {
        owned_->deleteLater();
        owned_ = nullptr;
    }
    if (controller) {
        controller_ = controller;
    } else {
        owned_ = new TextEditingController(ownedText, this);
        controller_ = owned_;
    }
    connect(controller_, &TextEditingController::changed, this, &MCodeInput::onControllerChanged);
    binding_->setController(controller_);
}

void MCodeInput::onControllerChanged() {
    const QString t = cutText(controller_->text(), props_.maxLength);
    if (t != current_) {
        current_ = t;
        update();
    }
}

// Writes the text back only if it had to be cut, and updates current_ before the callbacks so they
// see the new state. onCompleted runs after onChanged, on each edit that leaves the code full,
// including one that replaces a character in a full code.
void MCodeInput::onEdited(const QString& s) {
    const QString t = cutText(s, props_.maxLength);
    if (t != s) controller_->setValue(TextEditValue::collapsedAtEnd(t));
    current_ = t;
    update();
    if (live_.onChanged) live_.onChanged(t);
    if (t.size() == props_.maxLength && live_.onCompleted) live_.onCompleted(t);
}

void MCodeInput::updateConfiguration(MCodeInputProps props, MCodeInputLive live) {
    const QString previousValue = props_.value;
    // The old value and controller are compared before the new props and live data overwrite them.
    const bool newController = live.controller != live_.controller;
    props_ = std::move(props);
    live_ = std::move(live);
    if (newController) {
        takeController(live_.controller, cutText(props_.value, props_.maxLength));
        current_ = cutText(controller_->text(), props_.maxLength);
    }
    // The value prop drives only an owned controller, and only when the prop itself changed, so an
    // update with the same value does not undo what the user typed.
    if (owned_ && props_.value != previousValue) {
        const QString v = cutText(props_.value, props_.maxLength);
        if (v != current_) {
            // Setting current_ first means onControllerChanged finds no difference when setText
            // signals.
            current_ = v;
            owned_->setText(v);
        }
    }
    applyProps();
}

// The active cell is the next empty one, or the last when full: of 6 cells, 3 characters give
// index 3 and 6 characters give index 5.
int MCodeInput::activeIndex() const {
    const int n = props_.maxLength;
    return current_.size() < n ? static_cast<int>(current_.size()) : n - 1;
}

// Six cells of 48 with gaps of 4 need 6 * 48 + 5 * 4 = 308.
double MCodeInput::naturalWidth() const {
    const int n = props_.maxLength;
    return n * look_.cellSize + (n - 1) * look_.cellGap;
}

// Shrinks the row to fit but does not enlarge it: a natural width of 308 in a width of 154 gives
// 0.5. Height plays no part.
double MCodeInput::scale() const {
    const double natural = naturalWidth();
    if (natural <= 0) return 1;
    return std::min(1.0, width() / natural);
}

// Centres the scaled row in both directions. At scale 0.5 with 48 and 4, cells are 24 wide and 2
// apart, so index 2 starts 52 from the left of the row.
QRectF MCodeInput::cellRect(int index) const {
    const double s = scale();
    const double cell = look_.cellSize * s;
    const double gap = look_.cellGap * s;
    const int n = props_.maxLength;
    const double rowWidth = n * cell + (n - 1) * gap;
    const double left = (width() - rowWidth) / 2;
    const double top = (height() - cell) / 2;
    return QRectF(left + index * (cell + gap), top, cell, cell);
}

// Text is capped at 0.62 of the drawn cell. A cell of 48 allows 29.76, so size 24 stands; at half
// scale it drops to 14.88.
double MCodeInput::cellFontSize() const { return std::min(look_.fontSize, 0.62 * look_.cellSize * scale()); }

// The focused cell keeps its border even when borderless is set, so the typing position stays
// visible. A border width of zero removes both kinds.
std::optional<QColor> MCodeInput::cellBorder(int index) const {
    if (look_.borderWidth <= 0) return std::nullopt;
    if (edit_->hasFocus() && index == activeIndex()) return look_.focusedBorderColor;
    if (props_.borderless) return std::nullopt;
    return look_.borderColor;
}

QSize MCodeInput::sizeHint() const { return QSize(int(std::ceil(naturalWidth())), int(std::ceil(look_.cellSize))); }

// A zero minimum lets layouts squeeze the widget below its natural width, which is when scale()
// takes effect.
QSize MCodeInput::minimumSizeHint() const { return QSize(0, 0); }

void MCodeInput::resizeEvent(QResizeEvent*) { edit_->setGeometry(rect()); }

bool MCodeInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
}

void MCodeInput::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = scale();
    QFont f = font();
    // Qt rejects pixel sizes below 1, which a very narrow widget would otherwise produce.
    f.setPixelSize(std::max(1, int(std::lround(cellFontSize()))));
    if (look_.fontWeight > 0) f.setWeight(QFont::Weight(look_.fontWeight));
    p.setFont(f);
    for (int i = 0; i < props_.maxLength; ++i) {
        const QRectF cell = cellRect(i);
        const std::optional<QColor> border = cellBorder(i);
        // A stroke is centred on its path, so moving the path in by half the border width keeps
        // the border inside the cell. The radius scales with the row but the border width does
        // not.
        const double inset = border ? look_.borderWidth / 2 : 0;
        QPainterPath path;
        path.addRoundedRect(cell.adjusted(inset, inset, -inset, -inset), look_.borderRadius * s,
                            look_.borderRadius * s);
        p.fillPath(path, look_.cellBg);
        if (border) p.strokePath(path, QPen(*border, look_.borderWidth));
        if (i < current_.size()) {
            p.setPen(look_.textColor);
            p.drawText(cell, Qt::AlignCenter, current_.mid(i, 1));
        }
    }
}

}  // namespace vexa
