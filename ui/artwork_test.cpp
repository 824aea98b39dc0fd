/*
 * A Qt Test case that checks the shipped pictures through CGdiPlusBitmapResource and the art
 * catalogue. Each _data function fills a table, and QTest runs the test of the same name once per
 * row, fetching the columns by name. The tests cover button picture pairs (size, difference,
 * alpha), the three bitmaps (size and full opacity), the tree strip's colours and marks, the
 * agreement of each catalogue entry with the compiled resources, and the failure of unknown ids
 * and types.
 */
#include "ui/art/catalogue.h"
#include "ui/gdiplusbitmap.h"

#include <QTest>

using pelorin::CGdiPlusBitmapResource;

class ArtworkTest : public QObject {
    Q_OBJECT

  private slots:
    void buttonPairs_data() {
        QTest::addColumn<int>("main");
        QTest::addColumn<int>("alternate");
        QTest::addColumn<QSize>("size");
        // The default size is 60 x 60. The four top-band tabs are 130 x 100, the four small
        // pictures 20 x 20, and 161 is 80 x 80. Rows are named "main/alternate", e.g. "141/147".
        const QSize tab(130, 100), small(20, 20), button(60, 60);
        const int pairs[][2] = {// top band
                                {141, 147},
                                {197, 196},
                                {153, 152},
                                {155, 154},
                                {157, 156},
                                {159, 158},
                                {149, 148},
                                // live page
                                {161, 160},
                                {163, 162},
                                {165, 164},
                                {167, 166},
                                {169, 168},
                                {171, 170},
                                {173, 172},
                                {213, 212},
                                {211, 210},
                                {175, 174},
                                {177, 176},
                                {181, 180},
                                {179, 178},
                                {183, 182},
                                // video pane
                                {185, 184},
                                // playback page
                                {187, 186},
                                {189, 188},
                                {191, 190},
                                {214, 151},
                                {193, 192},
                                {195, 194}};
        for (const auto& pair : pairs) {
            QSize size = button;
            // The id sets tested here do not overlap, so at most one assignment changes the size.
            if (pair[0] == 141 || pair[0] == 197 || pair[0] == 153 || pair[0] == 155) size = tab;
            if (pair[0] == 157 || pair[0] == 159 || pair[0] == 149 || pair[0] == 185) size = small;
            if (pair[0] == 161) size = QSize(80, 80);
            QTest::addRow("%d/%d", pair[0], pair[1]) << pair[0] << pair[1] << size;
        }
    }

    // Every picture a button names is there, at its size, and its alternate
    // picture is a different look of the same size.
    void buttonPairs() {
        QFETCH(int, main);
        QFETCH(int, alternate);
        QFETCH(QSize, size);
        CGdiPlusBitmapResource mainImage, altImage;
        QVERIFY(mainImage.Load(main, "PNG"));
        QVERIFY(altImage.Load(alternate, "PNG"));
        QCOMPARE(mainImage.Bitmap().size(), size);
        QCOMPARE(altImage.Bitmap().size(), size);
        // QImage inequality compares format and pixels, so the alternate must differ from the main
        // picture in at least one pixel.
        QVERIFY(mainImage.Bitmap() != altImage.Bitmap());
        // Buttons are pictures over their page: some of them is see-through.
        QVERIFY(mainImage.Bitmap().hasAlphaChannel());
    }

    void bitmaps_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("opaque");
        // The tree strip is seven 18 x 18 cells side by side and must have some transparency; the
        // other two must be fully opaque.
        QTest::newRow("pan/tilt backdrop") << 139 << QSize(169, 169) << true;
        QTest::newRow("tree images") << 140 << QSize(7 * 18, 18) << false;
        QTest::newRow("logo") << 199 << QSize(200, 100) << true;
    }

    void bitmaps() {
        QFETCH(int, id);
        QFETCH(QSize, size);
        QFETCH(bool, opaque);
        CGdiPlusBitmapResource bitmap;
        QVERIFY(bitmap.Load(id, "BITMAP"));
        QCOMPARE(bitmap.Bitmap().size(), size);
        // The backdrop and the logo stand for bitmaps, which cover their place.
        const QImage image = bitmap.Bitmap().convertToFormat(QImage::Format_ARGB32);
        bool allOpaque = true;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                allOpaque = allOpaque && qAlpha(image.pixel(x, y)) == 255;
        QCOMPARE(allOpaque, opaque);
    }

    // The tree takes white as its transparent colour: no image may use it,
    // and each of the seven cells holds a mark.
    void treeImagesAvoidTheWhiteKey() {
        const QImage strip = QImage(QStringLiteral(":/bmp/140.png")).convertToFormat(QImage::Format_ARGB32);
        for (int cell = 0; cell < 7; ++cell) {
            int marked = 0;
            for (int y = 0; y < 18; ++y) {
                for (int x = cell * 18; x < cell * 18 + 18; ++x) {
                    const QRgb px = strip.pixel(x, y);
                    // Only fully opaque pixels count as the key. The mask keeps the RGB bits, so
                    // 0xffffff means pure white.
                    QVERIFY2(!(qAlpha(px) == 255 && (px & 0xffffff) == 0xffffff),
                             "pure white in a tree image");
                    // A pixel counts as a mark when it is more than half opaque; each cell needs
                    // more than 30 of its 324 pixels marked.
                    marked += qAlpha(px) > 128;
                }
            }
            QVERIFY2(marked > 30, qPrintable(QStringLiteral("tree image %1 is empty").arg(cell)));
        }
    }

    // The generated resources and the catalogue agree, so the list in the
    // README and the build cannot drift apart from what ships.
    void catalogueMatchesResources() {
        QString error;
        // readCatalogue returns an empty list on an unreadable or malformed file, so this check
        // fails with its error text.
        const auto entries = pelorin::art::readCatalogue(QStringLiteral(PELORIN_ART_CATALOGUE), &error);
        QVERIFY2(!entries.empty(), qPrintable(error));
        for (const auto& entry : entries) {
            const QImage image(entry.resourcePath());
            QVERIFY2(!image.isNull(), qPrintable(entry.resourcePath()));
            QCOMPARE(image.size(), entry.size);
        }
        CGdiPlusBitmapResource icon;
        // The icon is checked on its own, under the type "ICON".
        QVERIFY(icon.Load(128, "ICON"));
    }

    void unknownTypesAndIdsFail_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("type");
        QTest::newRow("unknown id") << 99999 << QStringLiteral("PNG");
        QTest::newRow("unknown type") << 141 << QStringLiteral("GIF");
        QTest::newRow("bitmap id as PNG") << 139 << QStringLiteral("PNG");
    }

    void unknownTypesAndIdsFail() {
        QFETCH(int, id);
        QFETCH(QString, type);
        // The loader starts holding a good picture, so the test shows that a failed Load empties a
        // loaded object. The 139 row shows that the id must also match the type.
        CGdiPlusBitmapResource bitmap(141, "PNG");
        QVERIFY(!bitmap.IsEmpty());
        QVERIFY(!bitmap.Load(id, type.toLatin1().constData()));
        QVERIFY(bitmap.IsEmpty());
    }
};

QTEST_MAIN(ArtworkTest)
#include "artwork_test.moc"
