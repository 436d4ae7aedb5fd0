#pragma once

#include "shared/common/i18n/country_code_entity.h"
#include "shared/common/widgets/app_text_inputs.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace doro {

// The selection rules of the dial-code picker.
namespace country_picker {
// The code without one leading "+".
QString normalizePhoneCode(const QString& code);
// The first entry with the target's region and dial code (both without "+"), else the first with
// its region, else none.
std::optional<CountryCodeEntity> resolveSelectedFromList(const QList<CountryCodeEntity>& list,
                                                         const CountryCodeEntity& target);
// Same region, dial code as written and both names.
bool isSameCountry(const CountryCodeEntity& a, const CountryCodeEntity& b);
// Absent lists are equal only to each other; present ones entry by entry.
bool isSameCountryCodeList(const std::optional<QList<CountryCodeEntity>>& a,
                           const std::optional<QList<CountryCodeEntity>>& b);
// The first entry of each region and dial code (without "+"), in order.
QList<CountryCodeEntity> dedupeCountryCodes(const QList<CountryCodeEntity>& list);
// Every supported code, sorted for the UI language.
QList<CountryCodeEntity> defaultCountryCodes();
// "zh" or "en" from the stored language ("system": the device locale), any other stored value
// as it is.
QString effectiveLanguage();
// The flag of `isoCode` at 30 x 20; a grey box for a region without one.
QPixmap flagPixmap(const QString& isoCode);
}  // namespace country_picker

struct DropdownCountryCodePickerParams {
    std::function<void(const CountryCodeEntity&)> onChanged;
    // Absent or empty: every supported code.
    std::optional<QList<CountryCodeEntity>> countryCodes;
    std::optional<CountryCodeEntity> initialCountry;
    std::function<void(const CountryCodeEntity&)> onUserSelected;
    QString semanticIdentifier;
};

// The flag and dial code in front of a phone field, opening a menu of countries. It keeps its own
// selection: owners steer it through the initial country and the list, and hear of it through the
// callbacks (after the first frame, after a fallback to the default, and after each pick).
class DropdownCountryCodePicker : public QWidget {
    Q_OBJECT
public:
    explicit DropdownCountryCodePicker(DropdownCountryCodePickerParams params, QWidget* parent = nullptr);
    ~DropdownCountryCodePicker() override;

    // New inputs from the owner; only a real change rebuilds or calls back.
    void setParams(DropdownCountryCodePickerParams params);

    const CountryCodeEntity& selected() const { return selected_; }
    // The entries the menu offers (the list without duplicates).
    QList<CountryCodeEntity> menuEntries() const;
    bool isMenuOpen() const { return menu_ != nullptr; }
    QWidget* menu() const { return menu_; }
    void openMenu();
    // A pick as the user makes it in the menu.
    void pick(const CountryCodeEntity& entry);
    void closeMenu();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<CountryCodeEntity> effectiveList(const std::optional<QList<CountryCodeEntity>>& input) const;
    CountryCodeEntity defaultSelection(const QList<CountryCodeEntity>& against) const;
    void notifyCallbacks();
    void redraw();

    DropdownCountryCodePickerParams params_;
    QList<CountryCodeEntity> list_;
    CountryCodeEntity selected_;
    QString language_;
    QLabel* flag_ = nullptr;
    QLabel* code_ = nullptr;
    QPointer<QWidget> menu_;
};

// Makes the dial-code picker for the phone fields of the design system's phone input.
class DropdownCountryCodePickerFactory : public CountryCodePickerFactory {
public:
    QWidget* createPicker(const CountryCodePickerParams& params) override;
};

}  // namespace doro
