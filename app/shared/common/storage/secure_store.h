#pragma once

#include "kit/async.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace doro {

// The operating system's store for secrets (one text per key).
class SecureStore {
public:
    enum class Status {
        ok,           // done (read: the value was found)
        notFound,     // read or remove of a key that is not there
        unavailable,  // no secure store can be reached (no session bus, no keyring, locked, ...)
    };
    struct Result {
        Status status = Status::unavailable;
        QString value;
        QString error;
        // Set when the store did not answer in time while its request stays open (a prompt not
        // yet answered): settles with the status of the late answer, if one ever comes.
        std::optional<kit::Completer<Status>> late;
    };

    virtual ~SecureStore() = default;
    virtual QCoro::Task<Result> read(const QString& key) = 0;
    virtual QCoro::Task<Result> write(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<Result> remove(const QString& key) = 0;
};

// The secure store through QtKeychain (the Secret Service on Linux). A job that does not answer
// within `timeoutMs` counts as unavailable, with its late answer in `Result::late`.
std::unique_ptr<SecureStore> makeKeychainSecureStore(const QString& service = QStringLiteral("doro"),
                                                     int timeoutMs = 10'000);

}  // namespace doro
