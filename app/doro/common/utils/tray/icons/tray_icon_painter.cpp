// Draws the tray icons into the data folder's asset directory at build time:
//   doro_tray_icon_painter <images directory>
// One picture per state ("connected", "disconnected", "error", "no_login"), each in a light form
// (for light panels) and a "_dark" form (for dark panels), 32 x 32 pixels, in the ICO format.
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

struct State {
    const char* name;
    QColor dot;  // invalid: no status dot
    bool dimmed;
};

QImage paint(const State& state, bool darkPanel) {
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QColor glyph = darkPanel ? QColor(0xF2, 0xF3, 0xF5) : QColor(0x1D, 0x21, 0x29);
    if (state.dimmed) glyph.setAlphaF(0.45);
    // A "D" drawn as a thick ring open on the left, with a bar closing it.
    QPen pen(glyph, 4.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath d;
    d.moveTo(8, 5);
    d.lineTo(14, 5);
    d.cubicTo(23, 5, 27, 10, 27, 16);
    d.cubicTo(27, 22, 23, 27, 14, 27);
    d.lineTo(8, 27);
    d.closeSubpath();
    p.drawPath(d);
    if (state.dot.isValid()) {
        p.setPen(QPen(darkPanel ? QColor(0x1D, 0x21, 0x29) : Qt::white, 2.0));
        p.setBrush(state.dot);
        p.drawEllipse(QRectF(19, 19, 12, 12));
    }
    p.end();
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: doro_tray_icon_painter <images directory>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(dir.path())) return 1;
    const State states[] = {
        {"connected", QColor(0x00, 0xB4, 0x2A), false},
        {"disconnected", QColor(0x86, 0x90, 0x9C), false},
        {"error", QColor(0xF5, 0x3F, 0x3F), false},
        {"no_login", QColor(), true},
    };
    for (const State& s : states) {
        for (bool darkPanel : {false, true}) {
            const QString file = dir.filePath(
                QStringLiteral("doro_logo_%1%2.ico").arg(QString::fromLatin1(s.name), darkPanel ? "_dark" : ""));
            QImageWriter writer(file, "ico");
            if (!writer.write(paint(s, darkPanel))) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(writer.errorString()));
                return 1;
            }
        }
    }
    return 0;
}
