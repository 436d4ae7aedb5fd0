/*
 * Expands a printf-style format in one left-to-right scan, using up one argument per filled
 * placeholder. Each placeholder is cut into flags, width, precision and a conversion letter, and
 * the letter decides how the argument is read. Numbers go through the C library with a spec
 * rebuilt from those checked pieces, while text and characters are cut and padded here in QString
 * units.
 */
#include "shared/common/utils/sprintf_s.h"

#include <QByteArray>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

bool isFlag(QChar c) {
    return c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char(' ') || c == QLatin1Char('0') ||
           c == QLatin1Char('#');
}

// Formats one number through the C formatter with a spec built only from validated pieces.
template <typename T>
QString formatNumber(const std::string& spec, T value) {
    // The first call only measures. The buffer has one extra byte for the terminator that snprintf
    // writes, and the resize drops it again: "%05lld" with 42 measures 5, uses 6 bytes and yields
    // "00042".
    const int size = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (size < 0) return {};
    std::string out(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(out.data(), out.size(), spec.c_str(), value);
    out.resize(static_cast<size_t>(size));
    return QString::fromStdString(out);
}

QString pad(const QString& text, int width, bool left) {
    if (width <= text.size()) return text;
    const QString fill(width - text.size(), QLatin1Char(' '));
    return left ? text + fill : fill + text;
}

}  // namespace

QString sprintfS(const QString& format, const QVariantList& args) {
    QString out;
    qsizetype argIndex = 0;
    const qsizetype n = format.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        // Remembers the percent sign, so that a placeholder that can't be filled is copied out
        // whole.
        const qsizetype start = i++;
        if (i < n && format.at(i) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        QString flags;
        while (i < n && isFlag(format.at(i))) flags += format.at(i++);
        // Four digits at most keep the padding bounded. A fifth digit lands where the conversion
        // letter is expected, so "%12345d" stays as written.
        QString width;
        while (i < n && format.at(i).isDigit() && width.size() < 4) width += format.at(i++);
        QString precision;
        bool hasPrecision = false;
        if (i < n && format.at(i) == QLatin1Char('.')) {
            hasPrecision = true;
            ++i;
            while (i < n && format.at(i).isDigit() && precision.size() < 4) precision += format.at(i++);
        }
        const QChar conv = i < n ? format.at(i) : QChar();
        static const QString conversions = QStringLiteral("diuxXofFeEgGsc");
        // No argument is used up on this path: "%q %d" with 7 gives "%q 7".
        if (conv.isNull() || !conversions.contains(conv) || argIndex >= args.size()) {
            // Unknown or unfillable placeholder: keep the text as written.
            const qsizetype end = conv.isNull() ? n : i + 1;
            out += format.mid(start, end - start);
            i = end;
            continue;
        }
        ++i;
        const QVariant& arg = args.at(argIndex++);
        const bool leftAlign = flags.contains(QLatin1Char('-'));
        const int widthValue = width.isEmpty() ? 0 : width.toInt();
        const std::string head = ("%" + flags + width + (hasPrecision ? "." + precision : QString())).toStdString();

        switch (conv.toLatin1()) {
            case 's': {
                QString text = arg.toString();
                // A lone "." leaves the precision empty, which toInt() reads as 0, so "%.s" gives
                // no text.
                if (hasPrecision) text = text.left(precision.toInt());
                out += pad(text, widthValue, leftAlign);
                break;
            }
            case 'c': {
                // A string gives its first character; other types are read as a character number,
                // so 65 gives "A".
                const QString text = arg.typeId() == QMetaType::QString
                                         ? arg.toString().left(1)
                                         : QString(QChar(static_cast<char16_t>(arg.toUInt())));
                out += pad(text, widthValue, leftAlign);
                break;
            }
            case 'd':
            case 'i': {
                const bool floating = arg.typeId() == QMetaType::Double || arg.typeId() == QMetaType::Float;
                // QVariant rounds a double when converting it to an integer, so the fraction is
                // cut off first: 2.7 gives 2 and -2.7 gives -2.
                const long long value =
                    floating ? static_cast<long long>(std::trunc(arg.toDouble())) : arg.toLongLong();
                out += formatNumber(head + "lld", value);
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'o':
                // A negative value wraps to its 64-bit unsigned form, so -1 with "%x" prints
                // sixteen f digits.
                out += formatNumber(head + "ll" + conv.toLatin1(), static_cast<unsigned long long>(arg.toLongLong()));
                break;
            default:
                out += formatNumber(head + conv.toLatin1(), arg.toDouble());
                break;
        }
    }
    return out;
}
