/*
 * Converts QVariant values to and from a tagged binary form and frames that form for method calls
 * and replies. A value is a tag byte followed by its payload, with a size ahead of strings, byte
 * arrays, lists and maps. Encoding recurses through encodeInto and decoding through
 * Reader::readValue, both under the same depth limit. The public encoders append to the caller's
 * buffer and cut it back on failure; the decoders check each length against the bytes left and
 * keep the first error text.
 */
#include "standard_codec.h"

#include <QStringDecoder>
#include <QStringList>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <cstring>
#include <limits>

namespace engine {
namespace {

// The first byte of an encoded value. The numbers travel in the message, so both ends must agree
// on them; readValue rejects a number not listed here.
enum Tag : quint8 {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kDouble = 6,
    kString = 7,
    kBytes = 8,
    kList = 12,
    kMap = 13,
};

// Writes the lowest byte first whatever the machine's own byte order: the quint16 300, 0x012c,
// becomes the bytes 2c 01.
template <typename T>
void appendLE(QByteArray& out, T v) {
    char buf[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) buf[i] = static_cast<char>((static_cast<quint64>(v) >> (8 * i)) & 0xff);
    out.append(buf, sizeof(T));
}

// A size takes one, three or five bytes: 253 is the byte fd, 254 becomes fe fe 00, and 65536
// becomes ff 00 00 01 00. The byte values 254 and 255 are markers, which is why a size of 254
// already needs the longer form.
void appendSize(QByteArray& out, quint32 size) {
    if (size < 254) {
        out.append(static_cast<char>(size));
    } else if (size <= 0xffff) {
        out.append(static_cast<char>(254));
        appendLE<quint16>(out, static_cast<quint16>(size));
    } else {
        out.append(static_cast<char>(255));
        appendLE<quint32>(out, size);
    }
}

// Returns false so that a caller can record the text and fail in one statement.
bool setError(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// Appends one value, calling itself with a higher depth for each element of a container. On false,
// out may hold part of the value; StandardMessageCodec::encode cuts that off. The depth limit
// bounds the recursion.
bool encodeInto(const QVariant& v, QByteArray& out, QString* error, int depth) {
    if (depth > StandardMessageCodec::kMaxDepth) return setError(error, QStringLiteral("value nested too deeply"));
    if (!v.isValid()) {
        out.append(static_cast<char>(kNull));
        return true;
    }
    switch (v.metaType().id()) {
        case QMetaType::Nullptr:
            out.append(static_cast<char>(kNull));
            return true;
        case QMetaType::Bool:
            out.append(static_cast<char>(v.toBool() ? kTrue : kFalse));
            return true;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            out.append(static_cast<char>(kInt32));
            // The cast keeps the two's complement pattern, so -1 is written as ff ff ff ff and the
            // reader can restore the sign.
            appendLE<quint32>(out, static_cast<quint32>(v.toInt()));
            return true;
        // A uint such as 4000000000 would read back negative from the 32-bit form, so it takes the
        // 64-bit one. The width of long depends on the platform. The reader returns these as
        // qlonglong.
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
            out.append(static_cast<char>(kInt64));
            appendLE<quint64>(out, static_cast<quint64>(v.toLongLong()));
            return true;
        case QMetaType::ULongLong: {
            const qulonglong u = v.toULongLong();
            // The wire integer is signed: 9223372036854775807 still fits, and one more is refused
            // instead of reading back negative.
            if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
                return setError(error, QStringLiteral("unsigned value does not fit in int64"));
            out.append(static_cast<char>(kInt64));
            appendLE<quint64>(out, u);
            return true;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            out.append(static_cast<char>(kDouble));
            const double d = v.toDouble();
            quint64 bits = 0;
            // Copies the bit pattern, as reading a double through an integer pointer is undefined
            // behaviour; appendLE then fixes the byte order. A float has been widened to double by
            // now.
            std::memcpy(&bits, &d, sizeof bits);
            appendLE<quint64>(out, bits);
            return true;
        }
        case QMetaType::QString: {
            const QByteArray utf8 = v.toString().toUtf8();
            out.append(static_cast<char>(kString));
            // Counts UTF-8 bytes, not characters: a string holding just U+00E9 has size 2.
            appendSize(out, static_cast<quint32>(utf8.size()));
            out.append(utf8);
            return true;
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            out.append(static_cast<char>(kBytes));
            appendSize(out, static_cast<quint32>(bytes.size()));
            out.append(bytes);
            return true;
        }
        // Shares the list tag, so a QStringList reads back as a QVariantList of strings.
        case QMetaType::QStringList: {
            const QStringList list = v.toStringList();
            out.append(static_cast<char>(kList));
            appendSize(out, static_cast<quint32>(list.size()));
            for (const QString& s : list)
                if (!encodeInto(QVariant(s), out, error, depth + 1)) return false;
            return true;
        }
        case QMetaType::QVariantList: {
            const QVariantList list = v.toList();
            out.append(static_cast<char>(kList));
            appendSize(out, static_cast<quint32>(list.size()));
            for (const QVariant& item : list)
                if (!encodeInto(item, out, error, depth + 1)) return false;
            return true;
        }
        case QMetaType::QVariantMap: {
            const QVariantMap map = v.toMap();
            out.append(static_cast<char>(kMap));
            appendSize(out, static_cast<quint32>(map.size()));
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                // The key is written as a full value with its own tag, which lets the reader check
                // that it is a string.
                if (!encodeInto(QVariant(it.key()), out, error, depth + 1)) return false;
                if (!encodeInto(it.value(), out, error, depth + 1)) return false;
            }
            return true;
        }
        case QMetaType::QVariantHash: {
            const QVariantHash hash = v.toHash();
            // Sorted through a map first, because the order of a hash can differ between runs;
            // equal hashes then give equal bytes. The depth is passed on unchanged, as the map
            // replaces the hash and does not nest inside it.
            QVariantMap map;
            for (auto it = hash.cbegin(); it != hash.cend(); ++it) map.insert(it.key(), it.value());
            return encodeInto(QVariant(map), out, error, depth);
        }
        default:
            return setError(
                error, QStringLiteral("type %1 is not supported by the codec").arg(QString::fromLatin1(v.typeName())));
    }
}

// Elements reserved up front for one list; more grow the list as they arrive.
constexpr quint64 kMaxReserve = 1024;

// Reads values one after another from one message. Successful reads move pos_ past what they used,
// and owed_ counts bytes set aside for elements still to come. A failed read does not put the
// position back, so give the reader up after the first false.
class Reader {
public:
    // Holds its own (shared) copy of the bytes, so a temporary buffer cannot dangle.
    explicit Reader(QByteArray bytes) : bytes_(std::move(bytes)), data_(bytes_.constData()), size_(bytes_.size()) {}

    bool atEnd() const { return pos_ == size_; }
    QString error() const { return error_; }
    qsizetype pos() const { return pos_; }

    // Assigns out only once the whole value has been read, so a failure leaves it as it was. The
    // depth check stops a message made of nested list headers from using up the stack.
    bool readValue(QVariant& out, int depth) {
        if (depth > StandardMessageCodec::kMaxDepth) return fail(QStringLiteral("value nested too deeply"));
        quint8 tag = 0;
        if (!readByte(tag)) return false;
        switch (tag) {
            case kNull:
                out = QVariant();
                return true;
            case kTrue:
                out = QVariant(true);
                return true;
            case kFalse:
                out = QVariant(false);
                return true;
            case kInt32: {
                quint32 u = 0;
                if (!readLE(u)) return false;
                // Goes through qint32 to bring the sign back: ff ff ff ff is read as 4294967295
                // and becomes -1.
                out = QVariant(static_cast<int>(static_cast<qint32>(u)));
                return true;
            }
            case kInt64: {
                quint64 u = 0;
                if (!readLE(u)) return false;
                out = QVariant(static_cast<qlonglong>(static_cast<qint64>(u)));
                return true;
            }
            case kDouble: {
                quint64 bits = 0;
                if (!readLE(bits)) return false;
                double d = 0;
                std::memcpy(&d, &bits, sizeof d);
                out = QVariant(d);
                return true;
            }
            case kString: {
                QByteArray raw;
                if (!readBlob(raw)) return false;
                // A leading U+FEFF is part of the text, not a byte-order mark.
                QStringDecoder decoder(QStringDecoder::Utf8,
                                       QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
                QString s = decoder.decode(raw);
                // Bad UTF-8 fails the read instead of putting replacement characters into the
                // text. The position is already past the string, so its size is subtracted to name
                // where the text starts.
                if (decoder.hasError())
                    return fail(QStringLiteral("string at offset %1 is not valid UTF-8").arg(pos_ - raw.size()));
                out = QVariant(s);
                return true;
            }
            case kBytes: {
                QByteArray raw;
                if (!readBlob(raw)) return false;
                out = QVariant(raw);
                return true;
            }
            case kList: {
                quint32 n = 0;
                if (!readSize(n)) return false;
                // Every element takes at least one byte: a count beyond what is left, once the
                // enclosing lists and maps have their own elements' bytes, is malformed.
                if (n > free()) return fail(QStringLiteral("list length %1 exceeds the message").arg(n));
                // Reserve no more than the bytes left can fill, and only a bounded part of that.
                QVariantList list;
                list.reserve(static_cast<qsizetype>(qMin<quint64>(n, kMaxReserve)));
                for (quint32 i = 0; i < n; ++i) {
                    QVariant item;
                    // With n = 3, the first element is read while 2 bytes are owed to the other
                    // two, so a length inside it cannot claim them. The reservation ends with each
                    // pass of the loop.
                    const Owed owed(owed_, n - i - 1);
                    if (!readValue(item, depth + 1)) return false;
                    list.append(item);
                }
                out = QVariant(list);
                return true;
            }
            case kMap: {
                quint32 n = 0;
                if (!readSize(n)) return false;
                // An entry takes at least two bytes, one for the key and one for the value: with 5
                // bytes free, a count of 2 passes and 3 fails. The product is formed in 64 bits so
                // that a large count cannot wrap.
                if (static_cast<quint64>(n) * 2 > free())
                    return fail(QStringLiteral("map length %1 exceeds the message").arg(n));
                QVariantMap map;
                for (quint32 i = 0; i < n; ++i) {
                    QVariant key;
                    QVariant value;
                    // With n = 3 and i = 0 this is 4, for the two entries that follow. The key is
                    // read with 5 bytes owed, because its own value is still to come, and the
                    // value with 4. The inner block ends the key's reservation before the value's
                    // begins.
                    const quint64 later = static_cast<quint64>(n - i - 1) * 2;
                    {
                        const Owed owed(owed_, later + 1);
                        if (!readValue(key, depth + 1)) return false;
                    }
                    if (key.metaType().id() != QMetaType::QString)
                        return fail(QStringLiteral("map key is not a string"));
                    const Owed owed(owed_, later);
                    if (!readValue(value, depth + 1)) return false;
                    // Inserting a repeated key would silently replace the earlier value, so the
                    // message is refused.
                    if (map.contains(key.toString()))
                        return fail(QStringLiteral("map key repeated at offset %1").arg(pos_));
                    map.insert(key.toString(), value);
                }
                out = QVariant(map);
                return true;
            }
            default:
                // The tag has been consumed already, hence the step back to its offset.
                return fail(QStringLiteral("unknown type tag %1 at offset %2").arg(tag).arg(pos_ - 1));
        }
    }

    // Expects a tagged string. A value of another type is read in full before it is refused.
    bool readString(QString& out) {
        QVariant v;
        if (!readValue(v, 0)) return false;
        if (v.metaType().id() != QMetaType::QString) return fail(QStringLiteral("expected a string"));
        out = v.toString();
        return true;
    }

    // Keeps the first text only and returns false, which each enclosing read passes on.
    bool fail(const QString& e) {
        if (error_.isEmpty()) error_ = e;
        return false;
    }

private:
    // The bytes still owed to elements of the enclosing lists and maps that come after the value
    // being read (at least one byte each), held for the duration of one read.
    class Owed {
    public:
        Owed(quint64& total, quint64 bytes) : total_(total), bytes_(bytes) { total_ += bytes_; }
        // Runs on early returns too, so owed_ is back at its former value however the read ends.
        ~Owed() { total_ -= bytes_; }
        // A copy would give the same bytes back twice and wrap the unsigned total.
        Owed(const Owed&) = delete;
        Owed& operator=(const Owed&) = delete;

    private:
        quint64& total_;
        quint64 bytes_;
    };

    // The bytes left that the value being read may use.
    quint64 free() const {
        const auto left = static_cast<quint64>(size_ - pos_);
        // With 10 bytes left and 4 owed, a value may use 6. Stops at zero, since the unsigned
        // difference would otherwise wrap to a huge allowance.
        return left > owed_ ? left - owed_ : 0;
    }
    // Checks against the real end of the data and ignores owed_. If a fixed-size value eats into
    // owed bytes, a later element finds the message too short.
    bool need(qsizetype n) {
        // Compares n with what is left instead of adding it to pos_, so no sum can overflow.
        if (n < 0 || size_ - pos_ < n) return fail(QStringLiteral("message truncated at offset %1").arg(pos_));
        return true;
    }
    bool readByte(quint8& b) {
        if (!need(1)) return false;
        b = static_cast<quint8>(data_[pos_++]);
        return true;
    }
    template <typename T>
    bool readLE(T& v) {
        if (!need(sizeof(T))) return false;
        quint64 acc = 0;
        // Each byte passes through quint8 first: where char is signed, ff would otherwise widen to
        // all one bits and spoil the higher bytes.
        for (size_t i = 0; i < sizeof(T); ++i)
            acc |= static_cast<quint64>(static_cast<quint8>(data_[pos_ + i])) << (8 * i);
        pos_ += sizeof(T);
        v = static_cast<T>(acc);
        return true;
    }
    // The counterpart of appendSize. It also takes a longer form than needed: fe 05 00 reads as 5.
    bool readSize(quint32& n) {
        quint8 b = 0;
        if (!readByte(b)) return false;
        if (b < 254) {
            n = b;
        } else if (b == 254) {
            quint16 s = 0;
            if (!readLE(s)) return false;
            n = s;
        } else {
            if (!readLE(n)) return false;
        }
        return true;
    }
    bool readBlob(QByteArray& out) {
        quint32 n = 0;
        if (!readSize(n)) return false;
        // Checked before anything is allocated, so a huge claimed length in a short message costs
        // no memory.
        if (static_cast<quint64>(n) > free())
            return fail(QStringLiteral("length %1 at offset %2 exceeds the message").arg(n).arg(pos_));
        // A copy of the bytes, so the result may outlive the reader.
        out = QByteArray(data_ + pos_, static_cast<qsizetype>(n));
        pos_ += n;
        return true;
    }

    // Declared ahead of data_ and size_, which are initialised from it; members are initialised in
    // declaration order.
    QByteArray bytes_;
    const char* data_;
    qsizetype size_;
    qsizetype pos_ = 0;
    quint64 owed_ = 0;
    QString error_;
};

}  // namespace

bool StandardMessageCodec::encode(const QVariant& value, QByteArray& out, QString* error) {
    // The buffer may already hold bytes, such as the kind byte of a reply; a failure removes just
    // what this call added.
    const qsizetype start = out.size();
    if (!encodeInto(value, out, error, 0)) {
        out.truncate(start);
        return false;
    }
    return true;
}

StandardMessageCodec::Decoded StandardMessageCodec::decode(const QByteArray& bytes) {
    Decoded d;
    Reader r(bytes);
    if (!r.readValue(d.value, 0)) {
        d.error = r.error();
        d.value = QVariant();
        return d;
    }
    // A message holds exactly one value. Leftover bytes make the whole message invalid, and the
    // value already read is dropped.
    if (!r.atEnd()) {
        d.error = QStringLiteral("%1 trailing bytes after the value").arg(bytes.size() - r.pos());
        d.value = QVariant();
        return d;
    }
    d.ok = true;
    return d;
}

MethodResponse MethodResponse::success(QVariant v) {
    MethodResponse r;
    r.kind = Kind::Success;
    r.value = std::move(v);
    return r;
}

MethodResponse MethodResponse::error(QString code, QString message, QVariant details) {
    MethodResponse r;
    r.kind = Kind::Error;
    r.errorCode = std::move(code);
    r.errorMessage = std::move(message);
    r.errorDetails = std::move(details);
    return r;
}

MethodResponse MethodResponse::notImplemented() { return MethodResponse{}; }

// Writes the method name and the arguments as two values back to back, with no count or separator
// between them.
bool StandardMethodCodec::encodeMethodCall(const MethodCall& call, QByteArray& out, QString* error) {
    const qsizetype start = out.size();
    if (!StandardMessageCodec::encode(QVariant(call.method), out, error) ||
        !StandardMessageCodec::encode(call.arguments, out, error)) {
        // A failed encode undoes only its own value; this also removes the method name when the
        // arguments were at fault.
        out.truncate(start);
        return false;
    }
    return true;
}

StandardMethodCodec::DecodedCall StandardMethodCodec::decodeMethodCall(const QByteArray& bytes) {
    DecodedCall d;
    Reader r(bytes);
    // The name must be read first, as the arguments start where it ends. On failure the method may
    // already be filled in, so callers go by ok.
    if (!r.readString(d.call.method) || !r.readValue(d.call.arguments, 0)) {
        d.error = r.error();
        return d;
    }
    if (!r.atEnd()) {
        d.error = QStringLiteral("%1 trailing bytes after the method call").arg(bytes.size() - r.pos());
        return d;
    }
    d.ok = true;
    return d;
}

// The first byte gives the kind: 0 is followed by the result, 1 by code, message and details. Not
// implemented is the empty message, the same as a reply dropped unanswered.
QByteArray StandardMethodCodec::encodeResponse(const MethodResponse& response) {
    QByteArray out;
    QString error;
    switch (response.kind) {
        case MethodResponse::Kind::NotImplemented:
            return out;
        case MethodResponse::Kind::Success:
            out.append(static_cast<char>(0));
            // A result that the codec cannot carry is answered as an error, and the partly filled
            // buffer is discarded. This goes one level deep at most, because the Error branch does
            // not call back here.
            if (!StandardMessageCodec::encode(response.value, out, &error))
                return encodeResponse(MethodResponse::error(QStringLiteral("encode-failed"), error));
            return out;
        case MethodResponse::Kind::Error: {
            out.append(static_cast<char>(1));
            StandardMessageCodec::encode(QVariant(response.errorCode), out);
            // A null message is sent as a null value, so decodeResponse gives back a null string
            // and not merely an empty one.
            StandardMessageCodec::encode(response.errorMessage.isNull() ? QVariant() : QVariant(response.errorMessage),
                                         out);
            // Details that cannot be encoded are replaced by null, since the reader expects three
            // values after the kind byte. The failed encode has already removed its partial
            // output.
            if (!StandardMessageCodec::encode(response.errorDetails, out, &error))
                StandardMessageCodec::encode(QVariant(), out);
            return out;
        }
    }
    return out;
}

// Reports a malformed reply as an error response with its own code, so callers handle it like an
// error sent by the other side.
MethodResponse StandardMethodCodec::decodeResponse(const QByteArray& bytes) {
    if (bytes.isEmpty()) return MethodResponse::notImplemented();
    const auto malformed = [](const QString& why) {
        return MethodResponse::error(QStringLiteral("malformed-reply"), why);
    };
    const quint8 kind = static_cast<quint8>(bytes.at(0));
    const QByteArray body = bytes.mid(1);  // the reader keeps a pointer into it
    // Offsets in this reader's error texts count from the byte after the kind.
    Reader r(body);
    if (kind == 0) {
        QVariant v;
        if (!r.readValue(v, 0)) return malformed(r.error());
        if (!r.atEnd()) return malformed(QStringLiteral("trailing bytes after the reply"));
        return MethodResponse::success(v);
    }
    if (kind == 1) {
        QVariant code, message, details;
        if (!r.readValue(code, 0) || !r.readValue(message, 0) || !r.readValue(details, 0)) return malformed(r.error());
        if (!r.atEnd()) return malformed(QStringLiteral("trailing bytes after the reply"));
        if (code.metaType().id() != QMetaType::QString) return malformed(QStringLiteral("error code is not a string"));
        // An invalid variant is the null message that encodeResponse writes, so it passes; another
        // type does not.
        if (message.isValid() && message.metaType().id() != QMetaType::QString)
            return malformed(QStringLiteral("error message is not a string"));
        return MethodResponse::error(code.toString(), message.toString(), details);
    }
    return malformed(QStringLiteral("unknown reply kind %1").arg(kind));
}

}  // namespace engine
