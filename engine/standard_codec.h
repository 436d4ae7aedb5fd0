#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace engine {

// The standard message codec. Values are QVariants of these types:
//   null (invalid QVariant or nullptr), bool, int (int32), qlonglong (int64), double,
//   QString, QByteArray (bytes), QVariantList (list), QVariantMap (map with string keys).
// On encode, uint/ulonglong/float/QStringList/QVariantHash are widened to the nearest of those.
class StandardMessageCodec {
public:
    struct Decoded {
        bool ok = false;
        QVariant value;
        QString error;
    };

    // Appends the encoding of `value`; returns false with `error` set for a type the codec lacks.
    static bool encode(const QVariant& value, QByteArray& out, QString* error = nullptr);
    // Decodes exactly one value that fills the whole buffer.
    static Decoded decode(const QByteArray& bytes);

    static constexpr int kMaxDepth = 256;
};

struct MethodCall {
    QString method;
    QVariant arguments;
};

// A reply to a method call: success(value), error(code, message, details) or not implemented.
struct MethodResponse {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    QVariant value;
    QString errorCode;
    QString errorMessage;
    QVariant errorDetails;

    static MethodResponse success(QVariant v = {});
    static MethodResponse error(QString code, QString message = {}, QVariant details = {});
    static MethodResponse notImplemented();

    bool isSuccess() const { return kind == Kind::Success; }
    bool isError() const { return kind == Kind::Error; }
    bool isNotImplemented() const { return kind == Kind::NotImplemented; }
};

// The standard method codec: a call is a method name and one argument; a reply is an envelope.
class StandardMethodCodec {
public:
    struct DecodedCall {
        bool ok = false;
        MethodCall call;
        QString error;
    };

    static bool encodeMethodCall(const MethodCall& call, QByteArray& out, QString* error = nullptr);
    static DecodedCall decodeMethodCall(const QByteArray& bytes);

    // An empty reply means "not implemented".
    static QByteArray encodeResponse(const MethodResponse& response);
    // Malformed reply bytes decode to an error response with code "malformed-reply".
    static MethodResponse decodeResponse(const QByteArray& bytes);
};

}  // namespace engine
