/*
 * Checks region codes against the phone-number library's own list, which is copied once and then
 * shared by all callers.
 */
#include "shared/common/i18n/iso_code.h"

#include <phonenumbers/phonenumberutil.h>

#include <set>
#include <string>
#include <thread>

std::optional<IsoCode> IsoCode::fromName(const QString& name) {
    if (!values().contains(name)) return std::nullopt;
    return IsoCode(name);
}

const QStringList& IsoCode::values() {
    static const QStringList regions = [] {
        std::set<std::string> supported;
        i18n::phonenumbers::PhoneNumberUtil::GetInstance()->GetSupportedRegions(&supported);
        QStringList list;
        for (const std::string& region : supported) list << QString::fromStdString(region);
        return list;
    }();
    return regions;
}

void IsoCode::prepareInBackground() {
    // A caller that asks for the list while this thread builds it waits for the same static
    // instead of building another.
    std::thread([] { values(); }).detach();
}
