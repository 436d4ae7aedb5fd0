// The manager's error envelope: a JSON object in a gRPC status message.
#include "fuzz_check.h"
#include "shared/net/grpc_error_envelope.h"

#include <cstddef>
#include <cstdint>

// Takes a gRPC status from the first byte and the message from the rest, then localizes any parsed
// envelope in two languages, where only a crash would count as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The remainder stays within gRPC's codes 0 to 16; byte 31, for example, gives 14.
    const int status = data[0] % 17;
    const QString message =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const auto envelope = net::GrpcErrorEnvelope::tryParse(status, message);
    if (envelope) {
        FUZZ_CHECK(status != 14);
        FUZZ_CHECK(!envelope->code.isEmpty());
        (void)envelope->localizedMessage(QStringLiteral("en"));
        (void)envelope->localizedMessage(QStringLiteral("zh"));
    }
    return 0;
}
