// The request the privileged tunnel service reads on its standard input.
#include "fuzz_check.h"
#include "plugins/tunnel/platform/linux/service_request.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const auto request = tunnel::ServiceRequest::decode(json, &error);
    if (request) {
        FUZZ_CHECK(request->config.privateKey.size() == 32);
        if (request->managerIp) FUZZ_CHECK(!request->managerIp->isNull());
        for (const QString& d : request->splitDomains) FUZZ_CHECK(!d.startsWith(QLatin1Char('-')));
    } else {
        FUZZ_CHECK(!error.isEmpty());
    }
    // A byte-order mark changes nothing: the same request is accepted or refused with it, for the
    // same reason.
    if (!json.startsWith("\xEF\xBB\xBF")) {
        QString markedError;
        const auto marked = tunnel::ServiceRequest::decode("\xEF\xBB\xBF" + json, &markedError);
        FUZZ_CHECK(marked.has_value() == request.has_value());
        FUZZ_CHECK(markedError == error);
    }
    return 0;
}
