// The stored manager address shown in the settings tip, and its wrapping at dots.
#include "fuzz_check.h"
#include "shared/modules/more_settings/more_settings_text.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const double width = data[0] * 2.0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QString host = doro::managerHostForDisplay(text);
    // The host is the start of the address: nothing is invented.
    FUZZ_CHECK(text.trimmed().startsWith(host));
    // Every code unit of the text is shown, in order, in the wrapped lines.
    const QStringList lines =
        doro::wrapAtDots(host, width, [](const QString& s) { return 7.0 * static_cast<double>(s.size()); });
    FUZZ_CHECK(lines.join(QString()) == host);
    for (int i = 1; i < lines.size(); ++i) FUZZ_CHECK(lines[i].startsWith(QLatin1Char('.')));
    return 0;
}
