// The launch link among the program's arguments, and the attribution parameters read from it
// (or from a store install referrer).
#include "fuzz_check.h"
#include "host/launch_link.h"
#include "shared/common/attribution/registration_attribution.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using doro::RegistrationAttribution;

namespace {

// Cut values are whole characters, free of control and format characters and line separators.
void checkValue(const QString& v) {
    // The limit counts UTF-16 units, so a character stored as a surrogate pair uses two of them.
    FUZZ_CHECK(v.size() <= RegistrationAttribution::kMaxValueLength);
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v.at(i);
        if (c.isHighSurrogate()) {
            // The bounds test comes first because a value cut in the middle of a pair ends on its
            // high half, where at(i + 1) would be out of range.
            FUZZ_CHECK(i + 1 < v.size() && v.at(i + 1).isLowSurrogate());
            // Steps over the low half just matched, so any low surrogate that reaches the check
            // below is unpaired.
            ++i;
            continue;
        }
        FUZZ_CHECK(!c.isLowSurrogate());
        const QChar::Category cat = c.category();
        FUZZ_CHECK(cat != QChar::Other_Control && cat != QChar::Other_Format && cat != QChar::Separator_Line &&
                   cat != QChar::Separator_Paragraph);
    }
}

void checkRecord(const RegistrationAttribution& r) {
    for (const QString* v :
         {&r.platform(), &r.utmSource(), &r.utmMedium(), &r.utmCampaign(), &r.sessionId(), &r.visitorId()})
        checkValue(*v);
    // The stored record reads back as it was written.
    const std::optional<QByteArray> saved = doro::OrderedJson::serialize(QVariant::fromValue(r.toJson()));
    FUZZ_CHECK(saved.has_value());
    const std::optional<QVariant> reread = doro::OrderedJson::parse(*saved);
    // Must hold before the dereference below, as each stage of the round trip unwraps the optional
    // left by the one before.
    FUZZ_CHECK(reread.has_value());
    const auto back = RegistrationAttribution::fromJson(*reread);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(*back == r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    // Cuts the input at NUL bytes: "a\0b" gives "a" and "b", and empty input still gives one empty
    // argument.
    for (;;) {
        const auto nul = bytes.find('\0', start);
        arguments.push_back(bytes.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
        if (nul == std::string::npos) break;
        start = nul + 1;
    }
    const std::string link = host::findLaunchLink(arguments);
    if (!link.empty()) FUZZ_CHECK(link.rfind(host::kLaunchLinkPrefix, 0) == 0);

    // The explicit length carries the text past embedded NULs, so both parsers see the whole input
    // rather than the split arguments.
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (const auto r = RegistrationAttribution::tryParseOpenAppUri(text, QStringLiteral("windows"))) {
        FUZZ_CHECK(r->hasSourceData());
        checkRecord(*r);
    }
    // A referrer record gets the value and round-trip checks, but need not report source data.
    if (const auto r = RegistrationAttribution::tryParseGooglePlayInstallReferrer(text)) checkRecord(*r);
    return 0;
}
