#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

namespace doro {

// What the preview logs of an image it loaded.
class FeedbackImageInfo {
public:
    // Width and height from a PNG or JPEG header, without decoding; none for anything else.
    // Every read is checked against the length.
    static std::optional<QSize> pixelSize(const QByteArray& bytes);
    // "pixels=<w>x<h>" or "pixels=unknown".
    static QString pixelsText(const QByteArray& bytes);
    // bytes / 1024 / seconds with one decimal; 0.0 for no time.
    static QString speedKbText(qint64 bytes, qint64 ms);
};

}  // namespace doro
