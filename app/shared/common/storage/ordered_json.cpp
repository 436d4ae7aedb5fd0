/*
 * Converts between QVariant values and JSON text while keeping number types and the key order of
 * an OrderedMap. normalize() narrows a value to a small set of types, or refuses it whole;
 * serialize() runs it first, then builds the JSON library's tree with toJson() and prints that.
 * parse() goes the other way: the library reports each piece of text to Reader, which assembles
 * the same set of types on a stack. Both directions share integer(), so a whole number has the
 * same type after being written and read back.
 */
#include "shared/common/storage/ordered_json.h"

#include <QStringDecoder>
#include <QVariantList>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace doro {

namespace {

using Json = nlohmann::ordered_json;

// Bounds the containers a parsed text may have open at once: 256 are accepted, the next one fails
// the parse.
constexpr std::size_t kMaxDepth = 256;

bool isNull(const QVariant& v) { return !v.isValid() || v.typeId() == QMetaType::Nullptr; }

// False when a surrogate has no partner: such text has no UTF-8 form.
bool isWellFormed(const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= s.size() || !s.at(i + 1).isLowSurrogate()) return false;
            // A valid pair takes two units, so the loop steps over the second; met on its own,
            // that low surrogate would be refused.
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

// Picks the narrowest type, so equal numbers have equal types: 5 becomes an int whatever its
// source, while 3,000,000,000 exceeds 2,147,483,647 and stays a qlonglong.
QVariant integer(qlonglong n) {
    if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) return QVariant(int(n));
    return QVariant(n);
}

}  // namespace

// Gives a copy made only of null, bool, int, qlonglong, qulonglong, double, QString, QVariantList
// and OrderedMap. A single unsuitable element, however deep, refuses the whole value, so nothing
// is stored half converted.
std::optional<QVariant> OrderedJson::normalize(const QVariant& value) {
    // An invalid QVariant becomes an explicit null, the form the parser also gives.
    if (isNull(value)) return QVariant::fromValue(nullptr);
    switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
            return value;
        case QMetaType::QString:
            if (!isWellFormed(value.toString())) return std::nullopt;
            return value;
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = value.toDouble();
            if (!std::isfinite(d)) return std::nullopt;
            return QVariant(d);
        }
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Long:
        case QMetaType::LongLong:
            return integer(value.toLongLong());
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            const qulonglong n = value.toULongLong();
            // Above 9,223,372,036,854,775,807 the number fits only the unsigned type; up to that
            // it is narrowed like the signed ones.
            if (n > qulonglong(std::numeric_limits<qlonglong>::max())) return QVariant(n);
            return integer(qlonglong(n));
        }
        case QMetaType::QStringList: {
            QVariantList list;
            for (const QString& s : value.toStringList()) {
                if (!isWellFormed(s)) return std::nullopt;
                list.append(s);
            }
            return QVariant(list);
        }
        case QMetaType::QVariantList: {
            QVariantList list;
            for (const QVariant& item : value.toList()) {
                auto n = normalize(item);
                if (!n) return std::nullopt;
                list.append(*n);
            }
            return QVariant(list);
        }
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            // A QVariantMap is sorted by key and a hash has no order to keep, so keys b and a come
            // out as a, b; an OrderedMap, handled below, keeps its own order.
            const QVariantMap map = value.toMap();
            OrderedMap out;
            for (auto it = map.begin(); it != map.end(); ++it) {
                auto n = normalize(it.value());
                if (!n || !isWellFormed(it.key())) return std::nullopt;
                out.insert(it.key(), *n);
            }
            return QVariant::fromValue(out);
        }
        default:
            break;
    }
    if (value.metaType() == QMetaType::fromType<OrderedMap>()) {
        const OrderedMap in = value.value<OrderedMap>();
        OrderedMap out;
        for (const QString& key : in.keys()) {
            auto n = normalize(in.value(key));
            if (!n || !isWellFormed(key)) return std::nullopt;
            out.insert(key, *n);
        }
        return QVariant::fromValue(out);
    }
    return std::nullopt;
}

QVariant OrderedJson::toPlain(const QVariant& value) { return OrderedMap::toPlain(value); }

namespace {

// The library's value for a normalized one.
Json toJson(const QVariant& v) {
    if (isNull(v)) return nullptr;
    if (v.metaType() == QMetaType::fromType<OrderedMap>()) {
        const OrderedMap map = v.value<OrderedMap>();
        Json out = Json::object();
        // Keys are added in map order, which ordered_json keeps.
        for (const QString& key : map.keys()) out[key.toStdString()] = toJson(map.value(key));
        return out;
    }
    switch (v.typeId()) {
        case QMetaType::Bool:
            return v.toBool();
        case QMetaType::Int:
        case QMetaType::LongLong:
            return std::int64_t(v.toLongLong());
        case QMetaType::ULongLong:
            return std::uint64_t(v.toULongLong());
        case QMetaType::Double:
            return v.toDouble();
        case QMetaType::QString:
            return v.toString().toStdString();
        case QMetaType::QVariantList: {
            Json out = Json::array();
            for (const QVariant& item : v.toList()) out.push_back(toJson(item));
            return out;
        }
        default:
            return nullptr;  // not reached: normalize() refuses every other type
    }
}

// Builds the value model straight from the parser's events, so that a number's own text decides
// between integer and real and nothing passes through a lossy intermediate.
class Reader : public nlohmann::json_sax<Json> {
public:
    std::optional<QVariant> result;
    QString error;

    // Each handler returns true to go on; false makes the library stop parsing.
    bool null() override { return put(QVariant::fromValue(nullptr)); }
    bool boolean(bool v) override { return put(QVariant(v)); }
    bool number_integer(number_integer_t v) override { return put(integer(v)); }
    bool number_unsigned(number_unsigned_t v) override {
        if (v > std::uint64_t(std::numeric_limits<qlonglong>::max())) return put(QVariant(qulonglong(v)));
        return put(integer(qlonglong(v)));
    }
    // 5.0 and 1e3 pass as reals, while 20000000000000000000 has no point or exponent and exceeds
    // 64 bits, so it is refused.
    bool number_float(number_float_t v, const string_t& text) override {
        // The library turns an integer too large for 64 bits into a real: refuse it instead.
        if (text.find_first_of(".eE") == std::string::npos) return fail("integer out of range: more than 64 bits");
        if (!std::isfinite(v)) return fail("number out of range");
        return put(QVariant(double(v)));
    }
    bool string(string_t& v) override { return put(decode(v)); }
    bool binary(binary_t&) override { return fail("binary value"); }
    bool start_object(std::size_t) override {
        if (stack_.size() >= kMaxDepth) return fail("nesting too deep");
        stack_.push_back(Frame{true, {}, {}, {}});
        return true;
    }
    bool key(string_t& k) override {
        // Held in the frame until the value comes, since put() needs both.
        stack_.back().key = decode(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        if (stack_.size() >= kMaxDepth) return fail("nesting too deep");
        stack_.push_back(Frame{false, {}, {}, {}});
        return true;
    }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        // The library's text without its id and without the bytes last read (they may be a secret).
        std::string what = ex.what();
        // Cuts a prefix such as "[json.exception.parse_error.101] ", so the message starts with
        // the plain reason.
        if (const auto id = what.find("] "); what.rfind("[json.exception", 0) == 0 && id != std::string::npos)
            what.erase(0, id + 2);
        if (const auto read = what.find("; last read:"); read != std::string::npos) what.erase(read);
        return fail(what);
    }

private:
    // One object or array still being read; an object fills map and key, an array only list.
    struct Frame {
        bool object;
        OrderedMap map;
        QVariantList list;
        QString key;
    };

    static QString decode(const std::string& utf8) {
        // The library checked the bytes. A leading U+FEFF is text here, not a byte order mark.
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        return decoder(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
    }
    // Places a finished value into the innermost open container, or makes it the result when none
    // is open.
    bool put(QVariant v) {
        if (stack_.empty()) {
            result = std::move(v);
        } else if (Frame& top = stack_.back(); top.object) {
            // A repeated key keeps its first place and takes the last value.
            top.map.insert(top.key, v);
        } else {
            top.list.append(std::move(v));
        }
        return true;
    }
    bool close() {
        // Popped before put(), so the container lands in its parent. For {"a":[1]}, 1 goes into
        // the list, the closing bracket puts that list under a, and the closing brace finds the
        // stack empty and sets result.
        Frame done = std::move(stack_.back());
        stack_.pop_back();
        return put(done.object ? QVariant::fromValue(done.map) : QVariant(done.list));
    }
    bool fail(const std::string& why) {
        if (error.isEmpty()) error = QString::fromStdString(why);
        return false;
    }

    std::vector<Frame> stack_;
};

}  // namespace

std::optional<QByteArray> OrderedJson::serialize(const QVariant& value) {
    // toJson() handles only normalized types, so a raw value is converted here; one already
    // normalized keeps its meaning.
    const std::optional<QVariant> normalized = normalize(value);
    if (!normalized) return std::nullopt;
    const std::string text = toJson(*normalized).dump(2);
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::optional<QVariant> OrderedJson::parse(const QByteArray& text, QString* error) {
    Reader reader;
    const bool ok = Json::sax_parse(text.constBegin(), text.constEnd(), &reader);
    // Text after the first complete value also fails the parse, even though result is set by then;
    // error is written only on failure.
    if (!ok || !reader.result) {
        if (error) *error = reader.error.isEmpty() ? QStringLiteral("not a JSON value") : reader.error;
        return std::nullopt;
    }
    return reader.result;
}

}  // namespace doro
