// Rows of the credential table as read back from a webauthn.db that anything may have written.
#include "fuzz_check.h"
#include "shared/modules/passkey/local_credential.h"

#include <QVariantList>

#include <cstddef>
#include <cstdint>

namespace {

// Each field: a type byte, a length byte, then that many bytes.
QVariant field(const uint8_t*& p, const uint8_t* end) {
    if (end - p < 2) return {};
    const uint8_t type = p[0];
    const size_t length = std::min<size_t>(p[1], static_cast<size_t>(end - p - 2));
    const QByteArray bytes(reinterpret_cast<const char*>(p + 2), static_cast<qsizetype>(length));
    p += 2 + length;
    switch (type % 5) {
        case 0:
            return {};
        case 1:
            return bytes.isEmpty() ? QVariant(qint64(0)) : QVariant(qint64(static_cast<int8_t>(bytes[0])));
        case 2:
            return QString::fromUtf8(bytes);
        case 3:
            return bytes;
        default:
            return bytes.toDouble();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    QVariantList row;
    while (p < end && row.size() < 10) row << field(p, end);
    const auto credential = doro::credentialFromRow(row);
    if (!credential) return 0;
    FUZZ_CHECK(credential->rowId.has_value());
    FUZZ_CHECK(!credential->keyId.isEmpty() && !credential->rpId.isEmpty() && !credential->keyPairAlias.isEmpty());
    FUZZ_CHECK(QByteArray::fromBase64(credential->credentialIdText().toLatin1()) == credential->keyId);
    return 0;
}
