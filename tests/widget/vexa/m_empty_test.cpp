/*
 * Builds an empty-state widget through its wrapper from a variant configuration and a property
 * map, then reads the built widget back to check its texts, gaps, sizes and picture. The layout
 * tests feed changed copies of the default variant in, so they show which setting wins when the
 * variant and the properties disagree. The network tests run small HTTP servers on the loopback
 * address in the same thread, so both ends of a transfer progress only while the test waits inside
 * the event loop. They cover which addresses may be fetched and which answers are refused.
 */
#include "vexa_components/components/m_empty/m_empty.h"
#include "test_text.h"
#include "vexa_components/vexa/core/text_block.h"
#include "vexa_export/components/m_empty/m_empty_vexa.h"
#include "vexa_export/components/m_empty/variants.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantList>

using namespace vexa;

namespace {

// The cast gives null if the wrapper built some other widget, and the tests use the result without
// checking it. They keep the wrapper in scope for as long as they use the pointer.
MEmpty* emptyOf(MEmptyVexa& wrapper) { return dynamic_cast<MEmpty*>(wrapper.built()); }

// Lays the changes over a copy of the default variant's layout. A key in changes replaces the
// default value and the other keys stay, so a test sets only what it is about and the rest still
// behaves as in the default variant.
VariantConfig withLayout(const QVariantMap& changes) {
    const VariantConfig base = empty_variants::getVexaVariant();
    QVariantMap layout = base.layout();
    for (auto it = changes.begin(); it != changes.end(); ++it) layout.insert(it.key(), it.value());
    return base.copyWith(layout);
}

}  // namespace

TEST(MEmpty, DefaultsOfTheDefaultVariant) {
    // With an empty property map, the values below come from the variant and the widget's own
    // defaults.
    MEmptyVexa wrapper(empty_variants::getVexaVariant(), {});
    MEmpty* e = emptyOf(wrapper);
    EXPECT_EQ(e->picture()->kind(), MEmptyPicture::Kind::Default);
    EXPECT_EQ(e->picture()->objectName(), S("mempty-default-image"));
    EXPECT_EQ(e->picture()->size(), QSize(90, 70));
    // This is an ASSERT because the next lines go through the pointer, which is null when no text
    // is shown.
    ASSERT_TRUE(e->descriptionText());
    EXPECT_EQ(e->descriptionText()->text(), S("暂无数据"));
    EXPECT_EQ(e->descriptionText()->objectName(), S("mempty-description"));
    // The number reads alpha, red, green, blue, so FF in front means fully opaque.
    EXPECT_EQ(e->descriptionText()->color().rgba(), 0xFF303133u);
    EXPECT_EQ(e->descriptionText()->fontSize(), 14);
    EXPECT_EQ(e->descriptionText()->weight(), 400);
    EXPECT_FALSE(e->descriptionText()->lineHeight());
    EXPECT_FALSE(e->secondaryText());
    EXPECT_EQ(e->shownGap(), 8);
    EXPECT_EQ(e->look().background.alpha(), 0);
    EXPECT_FALSE(e->look().minHeight);
    EXPECT_EQ(e->look().widthMode, MEmptyLook::Width::Full);
}

TEST(MEmpty, TextsAndGaps) {
    // A description of spaces alone removes the text, while a missing description gives the
    // default text. With no text under the picture there is nothing to set apart, so the gap falls
    // from 8 to 0.
    MEmptyVexa blank(empty_variants::getVexaVariant(), {{S("description"), S("   ")}});
    EXPECT_FALSE(emptyOf(blank)->descriptionText());
    EXPECT_EQ(emptyOf(blank)->shownGap(), 0);

    // One text is enough to keep the gap of 8 below the picture. The gap between the two texts
    // needs both of them, so it is 0 here and 4 once both are present.
    MEmptyVexa secondaryOnly(empty_variants::getVexaVariant(),
                             {{S("description"), S("")}, {S("secondaryDescription"), S("Retry")}});
    MEmpty* e = emptyOf(secondaryOnly);
    EXPECT_EQ(e->shownGap(), 8);
    EXPECT_EQ(e->shownTextGap(), 0);
    ASSERT_TRUE(e->secondaryText());
    EXPECT_EQ(e->secondaryText()->objectName(), S("mempty-secondary-description"));
    EXPECT_TRUE(e->findChild<QWidget*>(S("mempty-secondary-description-tap")));

    // With one item entry the secondary text uses the item defaults alone.
    const VariantConfig styled = VariantConfig::fromJson(
        {{S("ItemDefaults"),
          QVariantMap{{S("color"), S("#111111")}, {S("fontWeight"), 550}, {S("textAlign"), S("left")}}},
         {S("Item"), QVariantList{QVariantMap{
                         {S("color"), S("#222222")}, {S("fontWeight"), S("semiBold")}, {S("lineHeight"), 1.5}}}}});
    // The description lays the single Item entry over ItemDefaults, giving colour #222222 and
    // semiBold, which is 600. The secondary text ignores that entry and keeps #111111, weight 550
    // and left alignment.
    MEmptyVexa both(styled, {{S("description"), S("A")}, {S("secondaryDescription"), S("B")}});
    MEmpty* b = emptyOf(both);
    EXPECT_EQ(b->descriptionText()->color().rgba(), 0xFF222222u);
    EXPECT_EQ(b->descriptionText()->weight(), 600);
    EXPECT_EQ(b->descriptionText()->lineHeight(), 1.5);
    EXPECT_EQ(b->secondaryText()->color().rgba(), 0xFF111111u);
    EXPECT_EQ(b->secondaryText()->weight(), 600);  // 550 rounds up to 600
    EXPECT_EQ(b->secondaryText()->alignment(), Qt::AlignLeft);
    EXPECT_EQ(b->shownTextGap(), 4);
}

TEST(MEmpty, WeightAndLineHeightRules) {
    // Numbers round up to a whole hundred and known words map to fixed weights. An unknown word
    // such as "heavy" falls back to 400, and a number given as text is read too but ends at 800,
    // so "900" becomes 800.
    EXPECT_EQ(emptyFontWeight(550), 600);
    EXPECT_EQ(emptyFontWeight(S("semiBold")), 600);
    EXPECT_EQ(emptyFontWeight(S("medium")), 500);
    EXPECT_EQ(emptyFontWeight(S("bold")), 700);
    EXPECT_EQ(emptyFontWeight(S("heavy")), 400);
    EXPECT_EQ(emptyFontWeight(S("900")), 800);
    // A zero and this token name both leave the line height unset, rather than giving the text a
    // height of zero.
    for (const QVariant& lh : {QVariant(S("0")), QVariant(S("line_height.semantic.type.default"))}) {
        const VariantConfig v = VariantConfig::fromJson({{S("ItemDefaults"), QVariantMap{{S("lineHeight"), lh}}}});
        MEmptyVexa w(v, {});
        EXPECT_FALSE(emptyOf(w)->descriptionText()->lineHeight());
    }
}

TEST(MEmpty, LayoutKeys) {
    // The width comes from imageFontSize and the height from imageHeight, so 120px and 60px
    // replace the default 90 by 70.
    MEmptyVexa sized(withLayout({{S("imageFontSize"), S("120px")}, {S("imageHeight"), S("60px")}}), {});
    EXPECT_EQ(emptyOf(sized)->picture()->size(), QSize(120, 60));

    // A pixel width pins both the minimum and the maximum, so the block can neither shrink nor
    // grow.
    MEmptyVexa fixed(withLayout({{S("width"), S("320px")}}), {});
    EXPECT_EQ(emptyOf(fixed)->block()->minimumWidth(), 320);
    EXPECT_EQ(emptyOf(fixed)->block()->maximumWidth(), 320);
    // A percentage isn't taken as a pixel width. It switches the block to its natural width, which
    // also differs from the full width used when the key is absent.
    MEmptyVexa percent(withLayout({{S("width"), S("50%")}}), {});
    EXPECT_EQ(emptyOf(percent)->look().widthMode, MEmptyLook::Width::Natural);

    // A number without a unit is read as pixels.
    MEmptyVexa tall(withLayout({{S("minHeight"), S("200")}}), {});
    EXPECT_EQ(emptyOf(tall)->block()->minimumHeight(), 200);

    MEmptyVexa centred(empty_variants::getVexaVariant(), {{S("center"), S("true")}});
    EXPECT_TRUE(emptyOf(centred)->look().center);
    // The property beats the variant: an explicit false wins over "true" in the layout. Only when
    // the property is absent does the layout value count, as in the next case.
    MEmptyVexa notCentred(withLayout({{S("center"), S("true")}}), {{S("center"), false}});
    EXPECT_FALSE(emptyOf(notCentred)->look().center);
    MEmptyVexa variantCentred(withLayout({{S("center"), S("true")}}), {});
    EXPECT_TRUE(emptyOf(variantCentred)->look().center);
    // The geometry means something only after the widget has a size and is shown. A 70 high
    // picture, a gap of 8 and one line of text take up far less than 400, so a centred block
    // starts well below 50, while one at the top would fail.
    variantCentred.resize(300, 400);
    variantCentred.show();
    const QRect block = emptyOf(variantCentred)->block()->geometry();
    EXPECT_GT(block.top(), 50);  // centred in the bounded height
}

TEST(MEmpty, Pictures) {
    // The kind follows from the image string alone. The two known words come first, a web address
    // is a network image, a file ending or a slash makes an asset, and the rest is the default
    // picture. The https entry also has slashes and ends in .png, so the address test must win
    // over the asset test.
    struct Case {
        const char* image;
        MEmptyPicture::Kind kind;
        const char* key;
    } cases[] = {
        {"simple", MEmptyPicture::Kind::Simple, "mempty-simple-image"},
        {"blue", MEmptyPicture::Kind::Blue, "mempty-blue-image"},
        {"https://127.0.0.1:1/none.png", MEmptyPicture::Kind::Network, "mempty-network-image"},
        {"box.png", MEmptyPicture::Kind::Asset, "mempty-asset-image"},
        {"img/box", MEmptyPicture::Kind::Asset, "mempty-asset-image"},
        {"whatever", MEmptyPicture::Kind::Default, "mempty-default-image"},
    };
    for (const Case& c : cases) {
        MEmptyVexa w(empty_variants::getVexaVariant(), {{S("image"), S(c.image)}});
        EXPECT_EQ(emptyOf(w)->picture()->kind(), c.kind) << c.image;
        EXPECT_EQ(emptyOf(w)->picture()->objectName(), S(c.key)) << c.image;
    }
}

TEST(MEmpty, LoadsAssetAndNetworkImages) {
    QTemporaryDir dir;
    QImage square(40, 40, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is filled before it is saved.
    square.fill(QColor(0x16, 0x77, 0xFF));
    const QString file = dir.filePath(QStringLiteral("box.png"));
    ASSERT_TRUE(square.save(file));
    MEmptyVexa asset(empty_variants::getVexaVariant(), {{S("image"), file}});
    // The asset is ready as soon as the widget is built, with no event loop in between, unlike the
    // network image below.
    EXPECT_TRUE(emptyOf(asset)->picture()->hasImage());

    QByteArray png;
    {
        // The buffer writes straight into png and is gone at the end of the block, before the
        // bytes are used.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        square.save(&buffer, "PNG");
    }
    QTcpServer server;
    // Port 0 lets the system pick a free port, so the address is built from serverPort() after
    // this call.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, png] {
            // The answer waits for the blank line that ends the request headers.
            if (!socket->readAll().contains("\r\n\r\n")) return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(png.size()) + "\r\n\r\n" + png);
            // Pending bytes are still sent before the socket closes, so the image isn't cut off.
            socket->disconnectFromHost();
        });
    });
    MEmptyVexa network(empty_variants::getVexaVariant(),
                       {{S("image"), QStringLiteral("http://127.0.0.1:%1/box.png").arg(server.serverPort())}});
    // The kind is settled from the address, before any data has arrived.
    EXPECT_EQ(emptyOf(network)->picture()->kind(), MEmptyPicture::Kind::Network);
    // Waiting here runs the event loop that both the server above and the download need.
    EXPECT_TRUE(QTest::qWaitFor([&] { return emptyOf(network)->picture()->hasImage(); }, 5000));
}

namespace {

// Serves one fixed answer to every request and counts the requests.
class OneAnswerServer {
public:
    // The answer must be a whole HTTP response with status line and headers, since it is written
    // as it stands. The handlers capture this, so the object must stay where it is; its QTcpServer
    // member already rules out copying.
    explicit OneAnswerServer(QByteArray answer) : answer_(std::move(answer)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            // The count rises when a connection is accepted, before its headers are read. The
            // answers close the connection, so one connection stands for one request.
            ++requests_;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, this] {
                if (!socket->readAll().contains("\r\n\r\n")) return;
                socket->write(answer_);
                socket->disconnectFromHost();
            });
        });
    }
    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(server_.serverPort()).arg(QLatin1String(path));
    }
    int requests() const { return requests_; }

private:
    QTcpServer server_;
    QByteArray answer_;
    int requests_ = 0;
};

// Fetches one picture and returns whether it succeeded. The spy is attached after the picture
// exists, so the signal has to come later from the event loop, even for a refused address; one
// sent from the constructor would be missed and the wait would run its full 20 seconds.
bool fetchOutcome(const QString& url) {
    MEmptyPicture picture(url, QSizeF(90, 70));
    QSignalSpy finished(&picture, &MEmptyPicture::fetchFinished);
    EXPECT_TRUE(finished.wait(20000)) << url.toStdString();
    // After a timeout the list is empty and first() must not be called on it.
    if (finished.isEmpty()) return false;
    // The flag sent with the signal has to agree with the state of the picture.
    EXPECT_EQ(finished.first().first().toBool(), picture.hasImage());
    return finished.first().first().toBool();
}

}  // namespace

TEST(MEmpty, NetworkImagesAreHttpsOrLocalOnly) {
    // Any https address with a host may be fetched, and plain http only from the loopback names
    // and addresses. The last entry has the right scheme but no host.
    const struct {
        const char* url;
        bool fetched;
    } cases[] = {
        {"https://cdn.example/a.png", true}, {"http://cdn.example/a.png", false},
        {"http://192.0.2.1/a.png", false},   {"http://127.0.0.1:8080/a.png", true},
        {"http://[::1]/a.png", true},        {"http://localhost/a.png", true},
        {"https:///a.png", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MEmptyPicture::mayFetch(QUrl(S(c.url))), c.fetched) << c.url;
    // A refused address is reported as a failed fetch, with nothing sent.
    EXPECT_FALSE(fetchOutcome(S("http://192.0.2.1/a.png")));
}

TEST(MEmpty, OversizedOrHugeNetworkImagesAreRefused) {
    // The body is 1024 bytes over the limit. The first server announces that size in its header;
    // the second gives no length, so the excess shows only in the bytes received.
    const QByteArray big(MEmptyPicture::kMaxImageBytes + 1024, 'x');
    OneAnswerServer declared("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                             QByteArray::number(big.size()) + "\r\n\r\n" + big);
    EXPECT_FALSE(fetchOutcome(declared.url("declared.png")));
    OneAnswerServer undeclared("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n" + big);
    EXPECT_FALSE(fetchOutcome(undeclared.url("undeclared.png")));
    // A small file that decodes to 4500 x 4500 pixels (81 MB): over the decoder's allocation limit.
    QByteArray hugePng;
    {
        QImage plain(4500, 4500, QImage::Format_RGB32);
        plain.fill(Qt::white);
        QBuffer buffer(&hugePng);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(plain.save(&buffer, "PNG"));
    }
    // This proves that the byte limit isn't what refuses the picture, so the failure below comes
    // from decoding.
    ASSERT_LT(hugePng.size(), MEmptyPicture::kMaxImageBytes);
    OneAnswerServer claims("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                           QByteArray::number(hugePng.size()) + "\r\n\r\n" + hugePng);
    EXPECT_FALSE(fetchOutcome(claims.url("huge.png")));
    // A picture that fails to decode isn't requested a second time.
    EXPECT_EQ(claims.requests(), 1);

    // The accepted case shows that the refusals above aren't caused by the server helper. This
    // answer names no content type and isn't a PNG, yet it loads.
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray ppm;
    {
        QBuffer buffer(&ppm);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(small.save(&buffer, "PPM"));
    }
    OneAnswerServer fine("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + QByteArray::number(ppm.size()) +
                         "\r\n\r\n" + ppm);
    EXPECT_TRUE(fetchOutcome(fine.url("small.ppm")));
}
