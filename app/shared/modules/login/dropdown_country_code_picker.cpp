/*
 * Lets the user choose a country dial code from a drop-down and reports the choice to the owner.
 * The selection lives in selected_ and the offered entries in list_; a new list, a new initial
 * country or a pick updates them and then calls redraw(), which derives the flag and code labels.
 * The free functions hold the matching rules, so labels, menu and parameter updates compare
 * countries alike. The menu frame is a child of the window, not of the picker, and an
 * application-wide event filter runs only while it is open. openMenu() and closeMenu() must
 * therefore stay paired.
 */
#include "shared/modules/login/dropdown_country_code_picker.h"

#include "shared/common/i18n/country_code_manager.h"
#include "shared/common/i18n/country_code_sorter.h"
#include "shared/common/i18n/locale_source.h"
#include "shared/common/i18n/phone_code_helper.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/modules/login/login_pieces.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace doro {

namespace country_picker {

// Just one plus is dropped: "+86" and "86" both give "86", while "++1" gives "+1".
QString normalizePhoneCode(const QString& code) { return code.startsWith(QLatin1Char('+')) ? code.mid(1) : code; }

std::optional<CountryCodeEntity> resolveSelectedFromList(const QList<CountryCodeEntity>& list,
                                                         const CountryCodeEntity& target) {
    const QString dial = normalizePhoneCode(target.phoneCode);
    // The exact match needs its own full pass, or an earlier entry of the same region would win.
    // With X/+1 and X/+7 in the list, target X/7 finds the second entry, and target X/9 falls
    // through to the loop below and gets the first.
    for (const CountryCodeEntity& e : list)
        if (e.isoCode == target.isoCode && normalizePhoneCode(e.phoneCode) == dial) return e;
    for (const CountryCodeEntity& e : list)
        if (e.isoCode == target.isoCode) return e;
    return std::nullopt;
}

bool isSameCountry(const CountryCodeEntity& a, const CountryCodeEntity& b) { return a == b; }

bool isSameCountryCodeList(const std::optional<QList<CountryCodeEntity>>& a,
                           const std::optional<QList<CountryCodeEntity>>& b) {
    if (!a && !b) return true;
    if (!a || !b) return false;
    // Order counts: the same entries in another order make a changed list.
    return *a == *b;
}

QList<CountryCodeEntity> dedupeCountryCodes(const QList<CountryCodeEntity>& list) {
    QSet<QString> seen;
    QList<CountryCodeEntity> out;
    for (const CountryCodeEntity& e : list) {
        // The key uses the normalized code, so "+1" and "1" of one region collapse into one entry,
        // while two regions sharing "1" both stay.
        const QString key = e.isoCode.name() + QLatin1Char('_') + normalizePhoneCode(e.phoneCode);
        if (seen.contains(key)) continue;
        seen.insert(key);
        out << e;
    }
    return out;
}

QList<CountryCodeEntity> defaultCountryCodes() {
    return CountryCodeSorter::sortByLanguage(CountryCodeManager::getAllSupported());
}

// A stored value other than "system" is returned unchecked, so callers must cope with languages
// beyond "zh" and "en"; MenuItem shows the English name for all but "zh".
QString effectiveLanguage() {
    const QString stored = AppVersionStorage::getLanguage();
    if (stored != QLatin1String("system")) return stored;
    return LocaleSource::registered().systemLocale().canonical().languageCode.contains(QLatin1String("zh"))
               ? QStringLiteral("zh")
               : QStringLiteral("en");
}

QPixmap flagPixmap(const QString& isoCode) {
    const QSize size(30, 20);
    const qreal ratio = 2.0;
    // The buffer holds 60 x 40 pixels, but with the ratio set the painter works in 30 x 20 logical
    // units. The rectangles below rely on that.
    QPixmap out(size * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QString path = QStringLiteral(":/login/flags/") + isoCode.toLower() + QStringLiteral(".png");
    // A missing file and one that fails to load both leave the pixmap null, so both end in the
    // grey box.
    QPixmap flag;
    if (QFile::exists(path)) flag.load(path);
    if (flag.isNull()) p.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), QColor(0xE5, 0xE6, 0xEB));
    else p.drawPixmap(QRectF(QPointF(0, 0), QSizeF(size)), flag, QRectF(flag.rect()));
    return out;
}

}  // namespace country_picker

using namespace country_picker;

namespace {

// One row of the menu: the dial code, then the name right-aligned and elided.
class MenuItem final : public QWidget {
public:
    // The language is applied once, here; a row doesn't follow a later change, which is why
    // openMenu() builds new rows each time.
    MenuItem(const CountryCodeEntity& entry, const QString& language, std::function<void()> onPick, QWidget* parent)
        : QWidget(parent), onPick_(std::move(onPick)) {
        setFixedHeight(48);
        setCursor(Qt::PointingHandCursor);
        // Hover tracking repaints the row when the pointer enters or leaves; without it the
        // underMouse() background in paintEvent() could go stale.
        setAttribute(Qt::WA_Hover);
        code_ = entry.phoneCode;
        name_ = language == QLatin1String("zh") ? entry.cnName : entry.enName;
        setAccessibleName(code_ + QLatin1Char(' ') + name_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (underMouse()) p.fillRect(rect(), QColor(0xF2, 0xF3, 0xF5));
        QFont f = font();
        f.setPixelSize(14);
        p.setFont(f);
        p.setPen(loginTextColor());
        const QRect inner = rect().adjusted(12, 0, -12, 0);
        // The 12 added here is the gap between code and name. In a row 248 wide the inner
        // rectangle is 224, so a code 30 wide leaves 182 for the name before it is elided.
        const int codeWidth = p.fontMetrics().horizontalAdvance(code_) + 12;
        p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, code_);
        p.setPen(loginAuxiliaryColor());
        const QRect nameRect = inner.adjusted(codeWidth, 0, 0, 0);
        p.drawText(nameRect, Qt::AlignVCenter | Qt::AlignRight,
                   p.fontMetrics().elidedText(name_, Qt::ElideRight, nameRect.width()));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QWidget::mouseReleaseEvent(event);
        // A release outside the row cancels the pick. The callback comes last because it closes
        // the menu that owns this row; the row survives until control returns because closeMenu()
        // defers the deletion.
        if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && onPick_) onPick_();
    }

private:
    QString code_;
    QString name_;
    std::function<void()> onPick_;
};

// The background of the open menu: a white box with rounded corners and a grey border, painted
// under the scroll area.
class MenuFrame final : public QWidget {
public:
    explicit MenuFrame(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor(0xE5, 0xE6, 0xEB));
        p.setBrush(Qt::white);
        // The half-pixel inset centres the one-pixel border on whole pixels and keeps it inside
        // the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

}  // namespace

// The labels must exist before redraw(), and list_ must be filled before defaultSelection()
// searches it. The value given to selected_ in the initializer list is only a start and is
// replaced below.
DropdownCountryCodePicker::DropdownCountryCodePicker(DropdownCountryCodePickerParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), selected_(PhoneCodeHelper::getDefaultCountryCodeEntity()) {
    if (!params_.semanticIdentifier.isEmpty()) {
        setObjectName(params_.semanticIdentifier);
        setAccessibleName(params_.semanticIdentifier);
    }
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(44);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 4, 0);
    row->setSpacing(4);
    flag_ = new QLabel(this);
    flag_->setFixedSize(30, 20);
    code_ = new QLabel(this);
    code_->setTextFormat(Qt::PlainText);
    QFont f = code_->font();
    f.setPixelSize(14);
    code_->setFont(f);
    auto* arrow = new QLabel(QStringLiteral("▾"), this);
    arrow->setTextFormat(Qt::PlainText);
    row->addWidget(flag_);
    row->addWidget(code_);
    row->addWidget(arrow);

    language_ = effectiveLanguage();
    list_ = effectiveList(params_.countryCodes);
    selected_ = defaultSelection(list_);
    redraw();
    // The first report waits for the event loop, so onChanged doesn't run inside the constructor,
    // before the owner holds the picker. It reads params_ and selected_ when it fires, so a
    // setParams() made before then is already taken into account.
    QPointer<DropdownCountryCodePicker> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->notifyCallbacks();
    });
}

// The menu belongs to the window, so destroying the picker alone would leave it on screen.
DropdownCountryCodePicker::~DropdownCountryCodePicker() { closeMenu(); }

QList<CountryCodeEntity> DropdownCountryCodePicker::effectiveList(
    const std::optional<QList<CountryCodeEntity>>& input) const {
    if (input && !input->isEmpty()) return *input;
    return defaultCountryCodes();
}

// The match returned is the list's own entry, with its spelling of code and names. An initial
// country missing from a non-empty list is passed over for the general default, which isn't
// checked against the list; only an empty list lets the initial country through as given.
CountryCodeEntity DropdownCountryCodePicker::defaultSelection(const QList<CountryCodeEntity>& against) const {
    if (params_.initialCountry) {
        if (auto found = resolveSelectedFromList(against, *params_.initialCountry)) return *found;
        if (against.isEmpty()) return *params_.initialCountry;
    }
    return PhoneCodeHelper::getDefaultCountryCodeEntity();
}

// Merges new inputs with the current selection. The comparisons need the old params_, so they come
// before the move. The user's pick survives as long as the list still has its region and the
// initial country stays the same.
void DropdownCountryCodePicker::setParams(DropdownCountryCodePickerParams next) {
    language_ = effectiveLanguage();
    const bool listChanged = !isSameCountryCodeList(next.countryCodes, params_.countryCodes);
    // An unchanged input keeps the current list_, so a new UI language alone doesn't sort the
    // default codes again.
    const QList<CountryCodeEntity> list = listChanged ? effectiveList(next.countryCodes) : list_;
    bool initialChanged;
    if (!next.initialCountry || !params_.initialCountry)
        initialChanged = next.initialCountry.has_value() != params_.initialCountry.has_value();
    else initialChanged = !isSameCountry(*next.initialCountry, *params_.initialCountry);

    CountryCodeEntity candidate = selected_;
    if (listChanged)
        if (auto found = resolveSelectedFromList(list, candidate)) candidate = *found;
    if (next.initialCountry) {
        if (auto e = resolveSelectedFromList(list, *next.initialCountry)) {
            // A changed initial country overrides the selection; an unchanged one steps in only
            // when the selection has left the list. With A as initial country and B picked,
            // passing A again keeps B, while passing C moves to C if the list has it.
            if (initialChanged || !resolveSelectedFromList(list, candidate)) candidate = *e;
        }
    }
    const QList<CountryCodeEntity> previousList = list_;
    // defaultSelection() below reads params_.initialCountry, so the new parameters must be in
    // place before it is called.
    params_ = std::move(next);
    bool fellBack = false;
    if (!resolveSelectedFromList(list, candidate)) {
        candidate = defaultSelection(previousList);
        fellBack = true;
    }
    // Only a fallback reports back, since the owner didn't ask for that country; a move to the
    // owner's own initial country is just redrawn. New callbacks take effect even when this block
    // is skipped.
    if (listChanged || (initialChanged && !isSameCountry(candidate, selected_)) || fellBack) {
        list_ = list;
        selected_ = candidate;
        redraw();
        if (fellBack) notifyCallbacks();
    }
}

QList<CountryCodeEntity> DropdownCountryCodePicker::menuEntries() const {
    return dedupeCountryCodes(list_.isEmpty() ? defaultCountryCodes() : list_);
}

void DropdownCountryCodePicker::notifyCallbacks() {
    if (params_.onChanged) params_.onChanged(selected_);
}

// If the selection isn't among the entries, the labels show the first entry instead while
// selected_ stays as it is, so selected() can differ from what is drawn.
void DropdownCountryCodePicker::redraw() {
    const QList<CountryCodeEntity> entries = menuEntries();
    CountryCodeEntity shown = selected_;
    if (auto found = resolveSelectedFromList(entries, selected_)) shown = *found;
    else if (!entries.isEmpty()) shown = entries.first();
    flag_->setPixmap(flagPixmap(shown.isoCode.name()));
    code_->setText(shown.phoneCode);
}

void DropdownCountryCodePicker::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->pos())) return;
    // The toggle relies on eventFilter() ignoring presses on the picker itself. If the press
    // closed the menu, this release would find none and open it again.
    if (menu_) closeMenu();
    else openMenu();
}

void DropdownCountryCodePicker::openMenu() {
    if (menu_) return;
    language_ = effectiveLanguage();
    QWidget* host = window();
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    // As a child of the window, the frame can extend past the picker's own bounds and cover the
    // widgets below it.
    auto* frame = new MenuFrame(host);
    frame->setObjectName(params_.semanticIdentifier.isEmpty() ? QStringLiteral("country.picker.menu")
                                                              : params_.semanticIdentifier + QStringLiteral(".menu"));
    auto* outer = new QVBoxLayout(frame);
    outer->setContentsMargins(1, 4, 1, 4);
    auto* scroll = new QScrollArea(frame);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    body->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QList<CountryCodeEntity> entries = menuEntries();
    QPointer<DropdownCountryCodePicker> self(this);
    // Each row's callback holds its own copy of the entry and a guarded pointer, so it depends on
    // neither this local list nor the picker still existing.
    for (const CountryCodeEntity& e : entries) {
        auto* item = new MenuItem(
            e, language_,
            [self, e] {
                if (self) self->pick(e);
            },
            body);
        if (!params_.semanticIdentifier.isEmpty())
            item->setObjectName(params_.semanticIdentifier + QStringLiteral(".option.") + e.isoCode.name().toLower());
        column->addWidget(item);
    }
    scroll->setWidget(body);
    outer->addWidget(scroll);
    // 48 is the row height set in MenuItem and 8 the frame's top and bottom margins. Three entries
    // give 152 and six give 296; seven would need 344, so the menu stops at 320 and scrolls.
    const int height = std::min(320, int(entries.size()) * 48 + 8);
    const QPoint at = mapTo(host, QPoint(0, this->height()));
    frame->setGeometry(at.x(), at.y(), 250, height);
    frame->show();
    frame->raise();
    menu_ = frame;
    // Installed on the application so that presses in other widgets are seen too.
    qApp->installEventFilter(this);
}

// Closes the menu on a press outside both menu and picker. The event is passed on rather than
// swallowed, so the same click still works on its target. Watched objects that aren't widgets are
// skipped.
bool DropdownCountryCodePicker::eventFilter(QObject* watched, QEvent* event) {
    if (menu_ && event->type() == QEvent::MouseButtonPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w != menu_ && !menu_->isAncestorOf(w) && w != this && !isAncestorOf(w)) {
            // Closing waits until the press has been delivered, so the widget tree doesn't change
            // in the middle of it.
            QTimer::singleShot(0, this, [self = QPointer<DropdownCountryCodePicker>(this)] {
                if (self) self->closeMenu();
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The new selection is stored and drawn before the callbacks, so a handler that reads selected()
// gets the new entry. onChanged runs before onUserSelected, and both run even when the current
// country is picked again.
void DropdownCountryCodePicker::pick(const CountryCodeEntity& entry) {
    closeMenu();
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    selected_ = entry;
    redraw();
    notifyCallbacks();
    if (params_.onUserSelected) params_.onUserSelected(entry);
}

void DropdownCountryCodePicker::closeMenu() {
    if (!menu_) return;
    qApp->removeEventFilter(this);
    QWidget* menu = menu_;
    // Cleared before hiding, so isMenuOpen() is already false for anything that reacts to the
    // hide. Deletion is deferred because the call may come from the mouse handler of a row inside
    // this menu.
    menu_ = nullptr;
    menu->hide();
    menu->deleteLater();
}

QWidget* DropdownCountryCodePickerFactory::createPicker(const CountryCodePickerParams& p) {
    DropdownCountryCodePickerParams params;
    params.onChanged = p.onCountryChanged;
    // An empty list is left absent, because isSameCountryCodeList() treats absent and empty as
    // different and a later setParams() would see a change.
    if (!p.countryCodes.isEmpty()) params.countryCodes = p.countryCodes;
    params.initialCountry = p.selectedCountryCode;
    params.onUserSelected = p.onCountrySelected;
    params.semanticIdentifier = p.semanticIdentifier;
    return new DropdownCountryCodePicker(params);
}

}  // namespace doro
