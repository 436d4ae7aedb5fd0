/*
 * Chooses the phone country of the sign-in form and keeps the stored record of the last sign-in. A
 * country the user picked wins over the one stored with the last phone sign-in, and that wins over
 * the locale default; phoneCountrySource records which applies. refreshPhoneCountryState makes the
 * choice and runs again when the country list is replaced. _persistLastLoginSnapshot writes the
 * pending sign-in values to UserLoginStorage, where the snapshot methods read them back.
 */
#include "shared/modules/login/common_login_controller.h"

#include "shared/common/i18n/iso_code.h"
#include "shared/common/i18n/phone_code_helper.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/models/user_model.h"
#include "shared/net/services/login_service.h"

#include "kit/log.h"

namespace doro {

namespace {

const QString kCommonLoginSnapshotTag = QStringLiteral("CommonLoginController");

// Dial codes are held and compared without the plus, so "+86" and "86" count as equal. One leading
// plus is removed at most, and an empty code comes back empty.
QString withoutPlus(QString code) {
    if (code.startsWith(QLatin1Char('+'))) code.remove(0, 1);
    return code;
}

bool knownRegion(const QString& iso) { return IsoCode::fromName(iso).has_value(); }

}  // namespace

// A failed request leaves the current list and country as they are. Without reload the request
// still runs and a failure is still logged, but nothing is replaced.
void CommonLoginController::loadCountryCodes(bool reload) {
    const auto result = services_.login->getCountryCodes();
    if (!result.isSuccess) {
        kit::logWarning(kCommonLoginSnapshotTag, QStringLiteral("获取国家代码失败: ") +
                                                     result.message.value_or(QString()) + QStringLiteral(" (") +
                                                     result.errorCode.value_or(QString()) + QStringLiteral(")"));
        return;
    }
    if (!reload) return;
    const QList<CountryCodeEntity> list = result.data.value_or(QList<CountryCodeEntity>());
    // The list must be in place before the refresh, which matches the stored country against it.
    countryCodes.update([&](QList<CountryCodeEntity>& items) { items = list; });
    refreshPhoneCountryState();
}

// Returns true when the country comes from the user or the stored sign-in, false when it falls
// back to the locale default.
bool CommonLoginController::refreshPhoneCountryState() {
    if (phoneCountrySource == PhoneCountrySource::userSelected) return true;
    // The flag only matters while the list is empty, and here it is false exactly then: stored
    // values are accepted unchecked until a list arrives.
    if (restorePhoneLastLoginSnapshot(!countryCodes().isEmpty())) return true;
    // Set first, because applyLocaleDefaultCountry returns at once under any other source.
    phoneCountrySource = PhoneCountrySource::localeDefault;
    applyLocaleDefaultCountry();
    return false;
}

void CommonLoginController::applyLocaleDefaultCountry() {
    if (phoneCountrySource != PhoneCountrySource::localeDefault) return;
    isoCode = net::LoginService::defaultIsoCode();
    dialCode = net::LoginService::defaultDialCode();
    // value_or evaluates first() even when a match exists, so the empty list has to be handled
    // separately.
    const CountryCodeEntity country =
        countryCodes().isEmpty()
            ? PhoneCodeHelper::getDefaultCountryCodeEntity()
            : net::LoginService::findDefaultCountry(countryCodes()).value_or(countryCodes().first());
    selectedCountry = country;
    isoCode = country.isoCode.name();
    dialCode = withoutPlus(country.phoneCode);
}

bool CommonLoginController::hasValidPhoneLastLoginSnapshot(bool requireCountrySelection) const {
    if (UserLoginStorage::getLastLoginMethod().value_or(QString()) != QLatin1String("phone")) return false;
    const QString account = UserLoginStorage::getLastLoginAccount().value_or(QString());
    const QString dial = UserLoginStorage::getLastLoginPhoneCountryCode().value_or(QString());
    const QString iso = UserLoginStorage::getLastLoginPhoneIsoCode().value_or(QString());
    // A snapshot needs all three values and a region that IsoCode knows; one gap rejects it whole.
    if (account.isEmpty() || dial.isEmpty() || iso.isEmpty() || !knownRegion(iso)) return false;
    if (countryCodes().isEmpty()) return !requireCountrySelection;
    for (const CountryCodeEntity& entry : countryCodes()) {
        // Both parts must match because countries can share a dial code: a stored "+1" with CA
        // matches the entry CA/1 but not US/1.
        if (entry.isoCode.name() == iso && withoutPlus(entry.phoneCode) == withoutPlus(dial)) return true;
    }
    return false;
}

// On refusal selectedCountry is cleared while phoneCountrySource stays, so the caller decides on
// the fallback.
bool CommonLoginController::restorePhoneLastLoginSnapshot(bool requireCountrySelection) {
    if (!hasValidPhoneLastLoginSnapshot(requireCountrySelection)) {
        selectedCountry = std::nullopt;
        return false;
    }
    const QString dial = UserLoginStorage::getLastLoginPhoneCountryCode().value_or(QString());
    const QString iso = UserLoginStorage::getLastLoginPhoneIsoCode().value_or(QString());
    if (!knownRegion(iso)) return false;
    dialCode = withoutPlus(dial);
    isoCode = iso;
    // With no list there is no entity to select; the dial code and region are taken now and a
    // later refresh fills selectedCountry.
    if (countryCodes().isEmpty()) {
        selectedCountry = std::nullopt;
        phoneCountrySource = PhoneCountrySource::lastLoginSnapshot;
        return !requireCountrySelection;
    }
    for (const CountryCodeEntity& entry : countryCodes()) {
        if (entry.isoCode.name() == iso && withoutPlus(entry.phoneCode) == withoutPlus(dial)) {
            selectedCountry = entry;
            phoneCountrySource = PhoneCountrySource::lastLoginSnapshot;
            return true;
        }
    }
    selectedCountry = std::nullopt;
    return false;
}

// Leaves selectedCountry and the source alone, so a later refresh can still replace these values.
void CommonLoginController::syncPhoneCountryFromPicker(const CountryCodeEntity& entity) {
    dialCode = withoutPlus(entity.phoneCode);
    isoCode = entity.isoCode.name();
}

void CommonLoginController::applyUserSelectedPhoneCountry(const CountryCodeEntity& entity) {
    selectedCountry = entity;
    dialCode = withoutPlus(entity.phoneCode);
    isoCode = entity.isoCode.name();
    // Makes refreshPhoneCountryState return early, so the pick survives a list reload or a
    // language change until the source is reset.
    phoneCountrySource = PhoneCountrySource::userSelected;
}

void CommonLoginController::resetPhoneCountrySource() { phoneCountrySource = PhoneCountrySource::localeDefault; }

void CommonLoginController::_persistLastLoginSnapshot() {
    if (!pendingLoginMethod.isEmpty()) UserLoginStorage::setLastLoginMethod(pendingLoginMethod);
    if (!pendingLoginAccount.isEmpty()) {
        UserLoginStorage::setLastLoginAccount(pendingLoginAccount);
    } else if (!pendingLoginMethod.isEmpty()) {
        // A method without an account drops the stored one, so the new method is not paired with
        // the account of an earlier sign-in.
        UserLoginStorage::removeLastLoginAccount();
    }
    if (!services_.model->accountId.isEmpty()) UserLoginStorage::setLastLoginAccountId(services_.model->accountId);
    // The two codes are stored or removed together, since a snapshot with one of them missing is
    // refused on reading.
    if (pendingLoginMethod == QLatin1String("phone") && !pendingDialCode.isEmpty() && !pendingIsoCode.isEmpty()) {
        UserLoginStorage::setLastLoginPhoneCountryCode(pendingDialCode);
        UserLoginStorage::setLastLoginPhoneIsoCode(pendingIsoCode);
    } else {
        UserLoginStorage::removeLastLoginPhoneCountry();
    }
    if (!pendingAccountType.isEmpty()) UserLoginStorage::setLastLoginAccountType(pendingAccountType);
    else UserLoginStorage::removeLastLoginAccountType();
}

}  // namespace doro
