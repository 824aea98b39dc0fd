#include "ui/memdc.h"

#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using pelorin::CBMemDC;

namespace {

// A busy target so that a wrong copy shows.
QImage patternedTarget() {
    QImage image(120, 90, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 2, y * 2, (x ^ y) & 0xff));
    return image;
}

// Shapes that stay inside rect; one is half transparent so it must blend
// with what was under it.
void drawScene(QPainter& p, const QRect& rect) {
    p.fillRect(rect.adjusted(2, 2, -rect.width() / 2, -rect.height() / 2), QColor(200, 40, 40));
    p.fillRect(rect.adjusted(rect.width() / 3, rect.height() / 3, -1, -1), QColor(40, 40, 220, 128));
    p.setPen(QPen(Qt::green, 1));
    p.drawLine(rect.topLeft() + QPoint(1, rect.height() - 2), rect.topLeft() + QPoint(rect.width() - 2, 1));
}

using Setup = std::function<void(QPainter&)>;

} // namespace

Q_DECLARE_METATYPE(Setup)

class MemDcTest : public QObject {
    Q_OBJECT

  private slots:
    void drawsWhereTheTargetWould_data() {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QRect>("expectedRect");
        QTest::addColumn<bool>("copyFirst");
        const Setup none = [](QPainter&) {};
        const Setup clipped = [](QPainter& p) { p.setClipRect(QRect(40, 10, 50, 30)); };
        const Setup moved = [](QPainter& p) { p.translate(7, 5); };
        QTest::newRow("given rect") << none << QRect(10, 20, 60, 40) << QRect(10, 20, 60, 40) << false;
        QTest::newRow("given rect, copy first")
            << none << QRect(10, 20, 60, 40) << QRect(10, 20, 60, 40) << true;
        QTest::newRow("empty rect is the clip box") << clipped << QRect() << QRect(40, 10, 50, 30) << false;
        QTest::newRow("empty rect, copy first") << clipped << QRect() << QRect(40, 10, 50, 30) << true;
        QTest::newRow("empty rect without clip") << none << QRect() << QRect(0, 0, 120, 90) << true;
        QTest::newRow("moved target") << moved << QRect(10, 10, 40, 30) << QRect(10, 10, 40, 30) << true;
    }

    // Drawing through the off-screen context ends up exactly as drawing on
    // the target directly, at the same place.
    void drawsWhereTheTargetWould() {
        QFETCH(Setup, setup);
        QFETCH(QRect, rect);
        QFETCH(QRect, expectedRect);
        QFETCH(bool, copyFirst);

        QImage direct = patternedTarget();
        {
            QPainter p(&direct);
            setup(p);
            drawScene(p, expectedRect);
        }
        QImage viaMemory = patternedTarget();
        {
            QPainter p(&viaMemory);
            setup(p);
            CBMemDC dc(&p, rect, copyFirst);
            QVERIFY(dc.IsMemory());
            QCOMPARE(dc.Rect(), expectedRect);
            drawScene(dc.Painter(), dc.Rect());
            QCOMPARE(viaMemory, patternedTarget()); // nothing lands before the end
        }
        QCOMPARE(viaMemory, direct);
    }

    // On a printer the context draws straight through: the page gets the
    // line as a line, not a copied picture.
    void printerIsDrawnDirectly() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("page.pdf"));
        {
            QPrinter printer(QPrinter::ScreenResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            QPainter p(&printer);
            CBMemDC dc(&p, QRect(10, 10, 200, 100));
            QVERIFY(!dc.IsMemory());
            QCOMPARE(&dc.Painter(), &p);
            dc->drawLine(20, 20, 180, 90);
        }
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        QVERIFY(!bytes.contains("/Subtype /Image"));
    }
};

QTEST_MAIN(MemDcTest)
#include "memdc_test.moc"
