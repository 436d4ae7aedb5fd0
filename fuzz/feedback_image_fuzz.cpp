// The pixel size read from a downloaded attachment's PNG or JPEG header.
#include "fuzz_check.h"
#include "shared/modules/feedback/feedback_image_info.h"

#include <cstddef>
#include <cstdint>

// Reads the same bytes twice, as an optional size and as text; a size needs at least four input
// bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto pixels = doro::FeedbackImageInfo::pixelSize(bytes);
    if (pixels) {
        FUZZ_CHECK(size >= 4);
        FUZZ_CHECK(pixels->width() >= 0 && pixels->height() >= 0);
    }
    const QString text = doro::FeedbackImageInfo::pixelsText(bytes);
    // Checked outside the branch above, so the prefix must be there even when no size was found.
    FUZZ_CHECK(text.startsWith(QStringLiteral("pixels=")));
    return 0;
}
