// The release feed reader, version order and package signatures.

#include "../tools/ctlrun.h"
#include "feedfixture.h"
#include "update/appcast.h"
#include "update/signature.h"

#include <QTemporaryDir>
#include <QTest>

using namespace velline;
using feedfixture::dummySignature;

class TestAppcast : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsAFullItem() {
        const Appcast feed = parseAppcast(feedfixture::feed(
            "<item><sparkle:version>1.3.0</sparkle:version>"
            "<sparkle:shortVersionString>1.3 “Harbour”</sparkle:shortVersionString>"
            "<pubDate>Wed, 02 Dec 2026 09:30:00 +0100</pubDate>"
            "<description><![CDATA[<ul><li>Faster & calmer</li></ul>]]></description>"
            "<enclosure url=\"https://velline.org/v.deb\" length=\"123456\" "
            "sparkle:edSignature=\"" +
            dummySignature().toLatin1() + "\"/></item>"));
        QVERIFY2(feed.ok() && feed.items.size() == 1, qPrintable(feed.error));
        const AppcastItem& item = feed.items.first();
        QCOMPARE(item.version, QStringLiteral("1.3.0"));
        QCOMPARE(item.displayVersion, QStringLiteral("1.3 “Harbour”"));
        QCOMPARE(item.pubDate, QDateTime(QDate(2026, 12, 2), QTime(8, 30), Qt::UTC));
        QCOMPARE(item.description, QStringLiteral("<ul><li>Faster & calmer</li></ul>"));
        QCOMPARE(item.url, QUrl(QStringLiteral("https://velline.org/v.deb")));
        QCOMPARE(item.length, 123456);
        QCOMPARE(item.edSignature, dummySignature());

        // Versions may also come as enclosure attributes.
        const Appcast attrs = parseAppcast(feedfixture::feed(
            "<item><enclosure url=\"https://x.org/a.deb\" length=\"5\" sparkle:version=\"2.0\" "
            "sparkle:shortVersionString=\"2.0 beta\" sparkle:edSignature=\"" +
            dummySignature().toLatin1() + "\"/></item>"));
        QCOMPARE(attrs.items.value(0).version, QStringLiteral("2.0"));
        QCOMPARE(attrs.items.value(0).displayVersion, QStringLiteral("2.0 beta"));
    }

    // Bad items are left out with a reason; the good ones in the same feed still count.
    void leavesOutUnusableItems_data() {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("reason");
        const QString url = QStringLiteral("https://velline.org/v.deb");
        const auto row = [&](const char* name, const QString& version, const QString& address,
                             qint64 length, const QString& signature, const char* reason,
                             const QString& extra = {}) {
            QTest::newRow(name) << feedfixture::item(version, address, length, signature, extra)
                                << QString(reason);
        };
        const QString sig = dummySignature();
        QTest::newRow("no enclosure")
            << QByteArray("<item><sparkle:version>9.0</sparkle:version></item>") << "no enclosure";
        row("two enclosures", "9.0", url, 5, sig, "more than one enclosure",
            QStringLiteral("<enclosure url=\"%1\" length=\"5\"/>").arg(url));
        row("version with words", "nine", url, 5, sig, "unreadable version");
        row("version overflows", "1.99999999999", url, 5, sig, "unreadable version");
        row("plain http elsewhere", "9.0", "http://velline.org/v.deb", 5, sig, "not https");
        row("zero length", "9.0", url, 0, sig, "length");
        row("no signature", "9.0", url, 5, QString(), "no Ed25519 signature");
        row("short signature", "9.0", url, 5, "AAAA", "no Ed25519 signature");
        row("signature not base64", "9.0", url, 5, QString(88, u'*'), "no Ed25519 signature");
    }
    void leavesOutUnusableItems() {
        QFETCH(QByteArray, item);
        QFETCH(QString, reason);
        const QByteArray good =
            feedfixture::item("1.5.0", "https://velline.org/good.deb", 1, dummySignature());
        const Appcast feed = parseAppcast(feedfixture::feed(item + good));
        QVERIFY2(feed.ok(), qPrintable(feed.error));
        QCOMPARE(feed.items.size(), 1);
        QCOMPARE(feed.items[0].version, QStringLiteral("1.5.0"));
        QCOMPARE(feed.rejected.size(), 1);
        QVERIFY2(feed.rejected[0].startsWith("item 1: ") && feed.rejected[0].contains(reason),
                 qPrintable(feed.rejected[0]));
    }

    // A document that is not a feed is an error as a whole, never a crash or a partial read.
    void refusesDocumentsThatAreNotFeeds_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << QByteArray(" \n") << "empty";
        QTest::newRow("HTML") << QByteArray("<html><body>Moved</body></html>") << "not an RSS";
        QTest::newRow("cut off") << feedfixture::feed("<item>").left(140) << "not well-formed";
        QTest::newRow("entity bomb")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">"
                          "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><rss>&b;</rss>")
            << "DTD";
        QTest::newRow("larger than a megabyte")
            << feedfixture::feed("<item><description>" + QByteArray(kMaxAppcastBytes, 'x') +
                                 "</description></item>")
            << "larger than 1024 KiB";
        QTest::newRow("binary") << QByteArray("\x00\x01\xff\xfe<rss>", 9) << "";
    }
    void refusesDocumentsThatAreNotFeeds() {
        QFETCH(QByteArray, document);
        QFETCH(QString, error);
        const Appcast feed = parseAppcast(document);
        QVERIFY(!feed.ok() && feed.items.isEmpty());
        QVERIFY2(feed.error.contains(error), qPrintable(feed.error));
    }

    void versionOrder_data() {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("higher");
        QTest::addColumn<int>("order"); // -1: lower < higher, 0: the same version
        const auto row = [](const char* name, const char* lower, const char* higher, int order) {
            QTest::newRow(name) << QString(lower) << QString(higher) << order;
        };
        row("numbers, not text", "1.9", "1.10", -1);
        row("patch", "1.2.0", "1.2.1", -1);
        row("major wins", "1.99.99", "2", -1);
        row("pre-release first", "1.3.0-beta2", "1.3.0", -1);
        row("pre-release numbers", "1.3.0-beta9", "1.3.0-beta10", -1);
        row("pre-release of next", "1.2.9", "1.3.0~rc1", -1);
        row("invalid below all", "garbage", "0.0.1", -1);
        row("trailing zero", "1.2", "1.2.0", 0);
        row("leading zero", "01.2", "1.2", 0);
        row("pre-release, trailing zero", "1.3.0-rc1", "1.3-rc1", 0);
    }
    void versionOrder() {
        QFETCH(QString, lower);
        QFETCH(QString, higher);
        QFETCH(int, order);
        const auto sign = [](int c) { return (c > 0) - (c < 0); };
        QCOMPARE(sign(compareVersions(lower, higher)), order);
        QCOMPARE(sign(compareVersions(higher, lower)), -order);
    }

    void newestUpdateAndAllowedAddresses() {
        const QString sig = dummySignature();
        const Appcast feed = parseAppcast(
            feedfixture::feed(feedfixture::item("1.9.0", "https://v.org/a.deb", 1, sig) +
                              feedfixture::item("1.10.0", "https://v.org/b.deb", 1, sig) +
                              feedfixture::item("1.2.0", "https://v.org/c.deb", 1, sig)));
        QCOMPARE(newestUpdate(feed, "1.2.0")->version, QStringLiteral("1.10.0"));
        QCOMPARE(newestUpdate(feed, "1.10.0"), nullptr);
        QCOMPARE(newestUpdate(feed, "2.0"), nullptr);

        for (const char* ok : {"https://velline.org/f.xml", "http://127.0.0.1:8080/f.xml",
                               "http://[::1]:8080/f.xml", "http://localhost/f.xml"})
            QVERIFY2(isAllowedUpdateUrl(QUrl(ok)), ok);
        for (const char* bad : {"http://velline.org/f.xml", "http://192.168.1.2/f.xml",
                                "file:///tmp/f.xml", "https:///nohost"})
            QVERIFY2(!isAllowedUpdateUrl(QUrl(bad)), bad);
    }

    void signatures() {
        const auto pair = ed25519::generate();
        QCOMPARE(QByteArray::fromBase64(pair.publicKeyBase64.toLatin1()).size(), 32);
        QCOMPARE(ed25519::publicKeyOf(pair.privateKeyPem), pair.publicKeyBase64);

        const QByteArray package(100000, 'p');
        const QString signature = ed25519::sign(pair.privateKeyPem, package);
        QVERIFY(ed25519::verify(pair.publicKeyBase64, package, signature));
        QByteArray tampered = package;
        tampered[50000] = 'q';
        QVERIFY(!ed25519::verify(pair.publicKeyBase64, tampered, signature));
        QVERIFY(!ed25519::verify(pair.publicKeyBase64, package + "x", signature));
        QVERIFY(!ed25519::verify(ed25519::generate().publicKeyBase64, package, signature));
        QVERIFY(!ed25519::verify(QString(), package, signature));
        QVERIFY(!ed25519::verify(QStringLiteral("not base64!"), package, signature));
        QVERIFY(!ed25519::verify(pair.publicKeyBase64, package, signature.left(40)));

        // Only an Ed25519 key signs: a text that is no key, or a key of another type (P-256).
        const QByteArray p256 = "-----BEGIN PRIVATE KEY-----\n"
                                "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgd2nK/+XsqLjz6PLc\n"
                                "dmSDZMw8ncx1srCZxNLKJ6NMZ1mhRANCAATaN/dAtxw3B6Z0hUiYeemj2M2BnGLs\n"
                                "WJKP8+fWtgZf3Ea16U97zl7VGrvKUvVeZX59rYzOb7yt6XSW5rjMgqMI\n"
                                "-----END PRIVATE KEY-----\n";
        for (const QByteArray& key : {QByteArray("not a key"), p256}) {
            QString error;
            QVERIFY(ed25519::sign(key, package, &error).isEmpty());
            QVERIFY2(error.contains("not an Ed25519 private key"), qPrintable(error));
            QVERIFY(ed25519::publicKeyOf(key).isEmpty());
        }
    }

    // keygen and sign make an item that this reader accepts and whose signature checks out.
    void releaseCommandsRoundTrip() {
        QTemporaryDir dir;
        const QString key = dir.filePath("release.pem");
        const QString package = dir.filePath("velline_1.4.2_amd64.deb");
        QFile file(package);
        const QByteArray bytes(4321, 'd');
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        const CtlRun made = runCtl({"release", "keygen", key});
        QCOMPARE(made.rc, 0);
        const QString publicKey = made.out.trimmed();
        QCOMPARE(QFile::permissions(key) & 0x0077, QFileDevice::Permissions());
        QCOMPARE(runCtl({"release", "keygen", key}).rc, 1); // never overwrites a key

        const CtlRun signedFeed = runCtl({"release", "sign", "--key", key, "--url",
                                          "https://velline.org/dl/", "--feed", package});
        QCOMPARE(signedFeed.rc, 0);
        const Appcast feed = parseAppcast(signedFeed.out.toUtf8());
        QVERIFY2(feed.ok() && feed.items.size() == 1, qPrintable(signedFeed.out));
        const AppcastItem& item = feed.items[0];
        QCOMPARE(item.version, QStringLiteral("1.4.2"));
        QCOMPARE(item.url, QUrl("https://velline.org/dl/velline_1.4.2_amd64.deb"));
        QCOMPARE(item.length, bytes.size());
        QVERIFY(ed25519::verify(publicKey, bytes, item.edSignature));
        const CtlRun plainHttp =
            runCtl({"release", "sign", "--key", key, "--url", "http://velline.org/x.deb", package});
        QCOMPARE(plainHttp.rc, 64);
    }
};

QTEST_GUILESS_MAIN(TestAppcast)
#include "tst_appcast.moc"
