/*
 * Judges a request from the bytes received so far and keeps no state between calls, so the caller
 * can pass the growing buffer again while the outcome is incomplete. Checks run from cheap to
 * detailed: head size, start line, headers, then the declared length against the body limit.
 */
#include "shared/common/auth/loopback_request_gate.h"

#include <QList>

namespace doro {

namespace {

LoopbackRequestCheck refused(int status, const char* message) {
    return {LoopbackRequestCheck::Outcome::refused, status, message};
}

}  // namespace

LoopbackRequestCheck checkLoopbackRequestHead(const QByteArray& received, qsizetype maxHeaderBytes,
                                              qint64 maxBodyBytes) {
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // The limit also applies before the blank line arrives, so a head that never ends cannot
        // grow the caller's buffer without bound.
        if (received.size() > maxHeaderBytes) return refused(431, "Error: header too large");
        return {};
    }
    // headEnd counts the head alone, so body bytes that came in the same read do not use up the
    // limit.
    if (headEnd > maxHeaderBytes) return refused(431, "Error: header too large");
    const QList<QByteArray> lines = received.left(headEnd).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    if (start.size() != 3 || !start[2].startsWith("HTTP/1.")) return refused(400, "Error: bad request");
    qint64 length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding") return refused(400, "Error: chunked bodies are not accepted");
        if (name == "content-length") {
            bool ok = false;
            length = value.toLongLong(&ok);
            if (!ok || length < 0) return refused(400, "Error: bad length");
        }
    }
    if (length > maxBodyBytes) return refused(413, "Error: body too large");
    return {LoopbackRequestCheck::Outcome::accepted, 0, {}};
}

}  // namespace doro
