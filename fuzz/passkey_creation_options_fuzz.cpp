// The creation options of a manager's passkey bind challenge.
#include "fuzz_check.h"
#include "shared/modules/passkey/creation_options.h"
#include "shared/modules/passkey/passkey_errors.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!doc.isObject()) return 0;
    try {
        const doro::PreparedCreation prepared =
            doro::prepareCreation(doc.object(), QStringLiteral("https://rp.example"));
        FUZZ_CHECK(!prepared.options.rpId.isEmpty());
        // The client data is always JSON of a creation with the origin given.
        const QJsonObject client = QJsonDocument::fromJson(prepared.clientDataJson).object();
        FUZZ_CHECK(client.value(QStringLiteral("type")).toString() == QStringLiteral("webauthn.create"));
        FUZZ_CHECK(client.value(QStringLiteral("origin")).toString() == QStringLiteral("https://rp.example"));
    } catch (const doro::CredentialCreationError&) {}
    return 0;
}
