#include "shared/common/storage/ordered_json.h"

#include <QVariantList>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace doro {

namespace {

bool isNull(const QVariant& v) { return !v.isValid() || v.typeId() == QMetaType::Nullptr; }

}  // namespace

std::optional<QVariant> OrderedJson::normalize(const QVariant& value) {
    if (isNull(value)) return QVariant::fromValue(nullptr);
    switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::QString:
        case QMetaType::Double:
            return value;
        case QMetaType::Float:
            return QVariant(double(value.toFloat()));
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Long:
        case QMetaType::LongLong: {
            const qlonglong n = value.toLongLong();
            if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) return QVariant(int(n));
            return QVariant(n);
        }
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            const qulonglong n = value.toULongLong();
            if (n > qulonglong(std::numeric_limits<qlonglong>::max())) return std::nullopt;
            return normalize(QVariant(qlonglong(n)));
        }
        case QMetaType::QStringList: {
            QVariantList list;
            for (const QString& s : value.toStringList()) list.append(s);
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
            const QVariantMap map = value.toMap();
            OrderedMap out;
            for (auto it = map.begin(); it != map.end(); ++it) {
                auto n = normalize(it.value());
                if (!n) return std::nullopt;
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
            if (!n) return std::nullopt;
            out.insert(key, *n);
        }
        return QVariant::fromValue(out);
    }
    return std::nullopt;
}

QVariant OrderedJson::toPlain(const QVariant& value) { return OrderedMap::toPlain(value); }

namespace {

void writeString(QByteArray& out, const QString& s) {
    out += '"';
    // Multi-byte UTF-8 sequences only hold bytes >= 0x80, so escaping works byte by byte.
    for (const char c : s.toUtf8()) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += "0123456789abcdef"[c >> 4];
                    out += "0123456789abcdef"[c & 15];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void writeValue(QByteArray& out, const QVariant& v, int indent);

void newline(QByteArray& out, int indent) {
    out += '\n';
    out += QByteArray(indent * 2, ' ');
}

void writeValue(QByteArray& out, const QVariant& v, int indent) {
    if (isNull(v)) {
        out += "null";
        return;
    }
    if (v.metaType() == QMetaType::fromType<OrderedMap>()) {
        const OrderedMap map = v.value<OrderedMap>();
        if (map.isEmpty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const QString& key : map.keys()) {
            if (!first) out += ',';
            first = false;
            newline(out, indent + 1);
            writeString(out, key);
            out += ": ";
            writeValue(out, map.value(key), indent + 1);
        }
        newline(out, indent);
        out += '}';
        return;
    }
    switch (v.typeId()) {
        case QMetaType::Bool:
            out += v.toBool() ? "true" : "false";
            return;
        case QMetaType::Int:
        case QMetaType::LongLong:
            out += QByteArray::number(v.toLongLong());
            return;
        case QMetaType::Double: {
            const double d = v.toDouble();
            if (!std::isfinite(d)) {
                out += "null";
                return;
            }
            QByteArray text = QByteArray::number(d, 'g', 17);
            if (!text.contains('.') && !text.contains('e') && !text.contains('n') && !text.contains('i')) text += ".0";
            out += text;
            return;
        }
        case QMetaType::QString:
            writeString(out, v.toString());
            return;
        case QMetaType::QVariantList: {
            const QVariantList list = v.toList();
            if (list.isEmpty()) {
                out += "[]";
                return;
            }
            out += '[';
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (i) out += ", ";
                writeValue(out, list[i], indent + 1);
            }
            out += ']';
            return;
        }
        default: {
            auto n = OrderedJson::normalize(v);
            if (n && n->typeId() != v.typeId()) writeValue(out, *n, indent);
            else out += "null";
            return;
        }
    }
}

class Parser {
public:
    explicit Parser(const QByteArray& text) : s_(text.constData()), end_(text.constData() + text.size()) {}

    std::optional<QVariant> parseDocument(QString* error) {
        skipSpace();
        auto v = parseValue(0);
        if (v) {
            skipSpace();
            if (s_ != end_) fail("trailing characters");
        }
        if (!error_.isEmpty()) {
            if (error) *error = error_;
            return std::nullopt;
        }
        return v;
    }

private:
    static constexpr int kMaxDepth = 256;

    void fail(const char* why) {
        if (error_.isEmpty()) error_ = QString::fromLatin1(why);
    }
    void skipSpace() {
        while (s_ != end_ && (*s_ == ' ' || *s_ == '\n' || *s_ == '\r' || *s_ == '\t')) ++s_;
    }
    bool literal(const char* word) {
        const char* p = s_;
        for (const char* w = word; *w; ++w, ++p)
            if (p == end_ || *p != *w) return false;
        s_ = p;
        return true;
    }

    std::optional<QVariant> parseValue(int depth) {
        if (depth > kMaxDepth) {
            fail("nesting too deep");
            return std::nullopt;
        }
        if (s_ == end_) {
            fail("unexpected end");
            return std::nullopt;
        }
        switch (*s_) {
            case '{':
                return parseObject(depth);
            case '[':
                return parseArray(depth);
            case '"': {
                auto str = parseString();
                if (!str) return std::nullopt;
                return QVariant(*str);
            }
            case 't':
                if (literal("true")) return QVariant(true);
                break;
            case 'f':
                if (literal("false")) return QVariant(false);
                break;
            case 'n':
                if (literal("null")) return QVariant::fromValue(nullptr);
                break;
            default:
                if (*s_ == '-' || (*s_ >= '0' && *s_ <= '9')) return parseNumber();
        }
        fail("unexpected character");
        return std::nullopt;
    }

    std::optional<QVariant> parseObject(int depth) {
        ++s_;
        OrderedMap map;
        skipSpace();
        if (s_ != end_ && *s_ == '}') {
            ++s_;
            return QVariant::fromValue(map);
        }
        while (true) {
            skipSpace();
            if (s_ == end_ || *s_ != '"') {
                fail("expected key");
                return std::nullopt;
            }
            auto key = parseString();
            if (!key) return std::nullopt;
            skipSpace();
            if (s_ == end_ || *s_ != ':') {
                fail("expected ':'");
                return std::nullopt;
            }
            ++s_;
            skipSpace();
            auto value = parseValue(depth + 1);
            if (!value) return std::nullopt;
            map.insert(*key, *value);
            skipSpace();
            if (s_ != end_ && *s_ == ',') {
                ++s_;
                continue;
            }
            if (s_ != end_ && *s_ == '}') {
                ++s_;
                return QVariant::fromValue(map);
            }
            fail("expected ',' or '}'");
            return std::nullopt;
        }
    }

    std::optional<QVariant> parseArray(int depth) {
        ++s_;
        QVariantList list;
        skipSpace();
        if (s_ != end_ && *s_ == ']') {
            ++s_;
            return QVariant(list);
        }
        while (true) {
            skipSpace();
            auto value = parseValue(depth + 1);
            if (!value) return std::nullopt;
            list.append(*value);
            skipSpace();
            if (s_ != end_ && *s_ == ',') {
                ++s_;
                continue;
            }
            if (s_ != end_ && *s_ == ']') {
                ++s_;
                return QVariant(list);
            }
            fail("expected ',' or ']'");
            return std::nullopt;
        }
    }

    static int hexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    std::optional<QString> parseString() {
        ++s_;
        QByteArray utf8;
        QString out;
        auto flush = [&] {
            if (!utf8.isEmpty()) {
                out += QString::fromUtf8(utf8);
                utf8.clear();
            }
        };
        while (true) {
            if (s_ == end_) {
                fail("unterminated string");
                return std::nullopt;
            }
            const char c = *s_++;
            if (c == '"') break;
            if (static_cast<unsigned char>(c) < 0x20) {
                fail("control character in string");
                return std::nullopt;
            }
            if (c != '\\') {
                utf8 += c;
                continue;
            }
            if (s_ == end_) {
                fail("unterminated escape");
                return std::nullopt;
            }
            const char e = *s_++;
            switch (e) {
                case '"':
                    utf8 += '"';
                    break;
                case '\\':
                    utf8 += '\\';
                    break;
                case '/':
                    utf8 += '/';
                    break;
                case 'b':
                    utf8 += '\b';
                    break;
                case 'f':
                    utf8 += '\f';
                    break;
                case 'n':
                    utf8 += '\n';
                    break;
                case 'r':
                    utf8 += '\r';
                    break;
                case 't':
                    utf8 += '\t';
                    break;
                case 'u': {
                    if (end_ - s_ < 4) {
                        fail("bad unicode escape");
                        return std::nullopt;
                    }
                    int code = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int h = hexValue(s_[i]);
                        if (h < 0) {
                            fail("bad unicode escape");
                            return std::nullopt;
                        }
                        code = code * 16 + h;
                    }
                    s_ += 4;
                    flush();
                    out += QChar(char16_t(code));
                    break;
                }
                default:
                    fail("bad escape");
                    return std::nullopt;
            }
        }
        flush();
        return out;
    }

    std::optional<QVariant> parseNumber() {
        const char* start = s_;
        bool real = false;
        if (*s_ == '-') ++s_;
        if (s_ == end_ || !(*s_ >= '0' && *s_ <= '9')) {
            fail("bad number");
            return std::nullopt;
        }
        while (s_ != end_ && *s_ >= '0' && *s_ <= '9') ++s_;
        if (s_ != end_ && *s_ == '.') {
            real = true;
            ++s_;
            if (s_ == end_ || !(*s_ >= '0' && *s_ <= '9')) {
                fail("bad number");
                return std::nullopt;
            }
            while (s_ != end_ && *s_ >= '0' && *s_ <= '9') ++s_;
        }
        if (s_ != end_ && (*s_ == 'e' || *s_ == 'E')) {
            real = true;
            ++s_;
            if (s_ != end_ && (*s_ == '+' || *s_ == '-')) ++s_;
            if (s_ == end_ || !(*s_ >= '0' && *s_ <= '9')) {
                fail("bad number");
                return std::nullopt;
            }
            while (s_ != end_ && *s_ >= '0' && *s_ <= '9') ++s_;
        }
        const QByteArray text(start, s_ - start);
        bool ok = false;
        if (!real) {
            const qlonglong n = text.toLongLong(&ok);
            if (ok) {
                if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
                    return QVariant(int(n));
                return QVariant(n);
            }
        }
        const double d = text.toDouble(&ok);
        if (!ok) {
            fail("bad number");
            return std::nullopt;
        }
        return QVariant(d);
    }

    const char* s_;
    const char* end_;
    QString error_;
};

}  // namespace

QByteArray OrderedJson::serialize(const QVariant& value) {
    QByteArray out;
    writeValue(out, value, 0);
    return out;
}

std::optional<QVariant> OrderedJson::parse(const QByteArray& text, QString* error) {
    return Parser(text).parseDocument(error);
}

}  // namespace doro
