// The key-value store's JSON file, as read back from disk.
#include "fuzz_check.h"
#include "shared/common/storage/ordered_json.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const std::optional<QVariant> value = doro::OrderedJson::parse(text, &error);
    if (!value) return 0;
    // What was read is saved and read again unchanged.
    const std::optional<QByteArray> saved = doro::OrderedJson::serialize(*value);
    FUZZ_CHECK(saved.has_value());
    const std::optional<QVariant> reread = doro::OrderedJson::parse(*saved);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(*reread == *value);
    FUZZ_CHECK(doro::OrderedJson::serialize(*reread) == saved);
    return 0;
}
