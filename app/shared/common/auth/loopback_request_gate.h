#pragma once

#include <QByteArray>

namespace doro {

// What the first bytes of a connection say about its request before the HTTP server reads it: not
// all of the head there yet, a request within the limits, or one refused with `status` (400 no
// HTTP/1.x start line, a chunked body or a bad length; 413 a declared body over the limit; 431 a
// head over the limit) and `message` as the answer's text. Only the head is read: the body is the
// HTTP server's, which reads no more than the declared length.
struct LoopbackRequestCheck {
    enum class Outcome { incomplete, accepted, refused };
    Outcome outcome = Outcome::incomplete;
    int status = 0;
    QByteArray message;
};

LoopbackRequestCheck checkLoopbackRequestHead(const QByteArray& received, qsizetype maxHeaderBytes,
                                              qint64 maxBodyBytes);

}  // namespace doro
