#pragma once

#include <QByteArray>

namespace doro {

// One HTTP/1.1 request as the loopback callback servers read it from a browser.
struct LoopbackHttpRequest {
    QByteArray method;
    QByteArray target;  // path and query as sent
    QByteArray body;
};

// What the bytes received so far make of a request: not all there yet, a whole request, or one
// that is refused with `status` (400 malformed or chunked, 413 body too large, 431 head too large)
// and `message` as the answer's text.
struct LoopbackHttpParse {
    enum class Outcome { incomplete, complete, refused };
    Outcome outcome = Outcome::incomplete;
    LoopbackHttpRequest request;
    int status = 0;
    QByteArray message;
};

LoopbackHttpParse parseLoopbackHttpRequest(const QByteArray& received, qsizetype maxHeaderBytes, qint64 maxBodyBytes);

}  // namespace doro
