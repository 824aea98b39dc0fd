/*
 * Tests CGdipButton on a real shown page: init and cleanup give each test a fresh page and button,
 * pictures come from the resources by id, and synthetic enter, leave and mouse events drive the
 * button. The tests then check CurrentLook, the accessors, the emitted signals, the tooltip and
 * the grabbed screen pixels. The looks test recomputes each look from the source picture with
 * hotChannel and greyOf and compares the result with what was painted, pixel by pixel.
 */
#include "ui/gdipbutton.h"

#include "app/strings.h"

#include <QElapsedTimer>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

using pelorin::CGdipButton;
using Look = CGdipButton::Look;

// Lets Look serve as a data column for QTest::addColumn and QFETCH in looks_data and looks.
Q_DECLARE_METATYPE(CGdipButton::Look)

namespace {

// Transparent parts of the button show this colour, and missingPicturePaintsNothing expects every
// grabbed pixel to equal it exactly.
const QColor kBackground(44, 44, 51);

// What a look must do to each opaque pixel of its picture.
enum class PixelRule { Same, Hot, Shifted, Grey };

// Scales a channel by 1.05, adds 0.05 of the full range, then rounds and clamps. For 200: 200 ×
// 1.05 + 12.75 = 222.75, so 223; 0 gives 13, and 255 gives 280.5, clamped to 255.
int hotChannel(int c) {
    return std::clamp(int(std::lround((c / 255.0 * 1.05 + 0.05) * 255)), 0, 255);
}
// Weighted grey of a pixel, rounded; for (100, 200, 50): 30 + 118 + 5.5 = 153.5, so 154.
int greyOf(QRgb px) {
    return int(std::lround(0.3 * qRed(px) + 0.59 * qGreen(px) + 0.11 * qBlue(px)));
}

} // namespace

// The button sits at (20, 20), 60 by 60, on a 200 by 120 page, and the page owns it.
class GdipButtonTest : public QObject {
    Q_OBJECT

  private:
    QWidget* m_page = nullptr;
    CGdipButton* m_button = nullptr;

    // Sends enter and leave straight to the button, so the hot state follows without moving the
    // real pointer; the enter position (5, 5) lies inside the button.
    void hover(bool in) {
        if (in) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), m_button->mapToGlobal(QPointF(5, 5)));
            QCoreApplication::sendEvent(m_button, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(m_button, &leave);
        }
    }
    // What the system delivers for a double click: press, release, double
    // click, release.
    void doubleClick() {
        const QPoint at(30, 30);
        QTest::mousePress(m_button, Qt::LeftButton, {}, at);
        QTest::mouseRelease(m_button, Qt::LeftButton, {}, at);
        // Built by hand so that the double-click event comes between the two releases, in the
        // order listed above.
        QMouseEvent second(QEvent::MouseButtonDblClick, at, m_button->mapToGlobal(at), Qt::LeftButton,
                           Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_button, &second);
        QTest::mouseRelease(m_button, Qt::LeftButton, {}, at, 10);
    }
    QImage shown() const {
        // Grabbing the page under the button's geometry captures the button together with the
        // background behind it; ARGB32 lets pixel() values compare directly with the converted
        // source.
        return m_page->grab(m_button->geometry()).toImage().convertToFormat(QImage::Format_ARGB32);
    }

  private slots:
    // Tooltip texts come from the string table, so a fixed language keeps the expected text
    // stable.
    void initTestCase() { pelorin::setUiLanguage(pelorin::UiLanguage::English); }

    void init() {
        m_page = new QWidget;
        QPalette palette;
        palette.setColor(QPalette::Window, kBackground);
        m_page->setPalette(palette);
        // Auto fill paints kBackground under the button, so pixels the button leaves alone have a
        // known colour.
        m_page->setAutoFillBackground(true);
        m_page->resize(200, 120);
        m_button = new CGdipButton(m_page);
        m_button->setGeometry(20, 20, 60, 60);
        m_page->show();
        // Grabs only show the painting once the page is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_page));
    }
    void cleanup() {
        // Deleting the page also deletes the button, which is its child.
        delete m_page;
        m_page = nullptr;
    }

    // Each row gives the image type, whether the pointer is over the button, whether the left
    // button is held, the expected look, the source picture and the rule for its pixels. With type
    // 2, hover and press change nothing: the look stays Disabled.
    void looks_data() {
        QTest::addColumn<int>("imageType");
        QTest::addColumn<bool>("hot");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<Look>("look");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("rule");
        // These are the files that ResourcePath yields for ids 177 and 176 with type "PNG".
        const QString main = QStringLiteral(":/png/177.png"), alt = QStringLiteral(":/png/176.png");
        const int same = int(PixelRule::Same), hot = int(PixelRule::Hot), shifted = int(PixelRule::Shifted),
                  grey = int(PixelRule::Grey);
        QTest::newRow("normal") << 0 << false << false << Look::Normal << main << same;
        QTest::newRow("hot") << 0 << true << false << Look::NormalHot << main << hot;
        QTest::newRow("pressed") << 0 << true << true << Look::NormalPressed << main << shifted;
        QTest::newRow("alternate") << 1 << false << false << Look::Alternate << alt << same;
        QTest::newRow("alternate hot") << 1 << true << false << Look::AlternateHot << alt << hot;
        QTest::newRow("alternate pressed") << 1 << true << true << Look::AlternatePressed << alt << shifted;
        QTest::newRow("disabled") << 2 << false << false << Look::Disabled << main << grey;
        QTest::newRow("disabled hot") << 2 << true << false << Look::Disabled << main << grey;
        QTest::newRow("disabled pressed") << 2 << true << true << Look::Disabled << main << grey;
    }

    // The pixels on screen follow the colour matrices: hot brightens by 5 %
    // plus 0.05, pressed moves the picture one pixel, disabled is grey.
    void looks() {
        QFETCH(int, imageType);
        QFETCH(bool, hot);
        QFETCH(bool, pressed);
        QFETCH(Look, look);
        QFETCH(QString, picture);
        QFETCH(int, rule);
        QVERIFY(m_button->LoadMainImage(177));
        QVERIFY(m_button->LoadAlternateImage(176));
        m_button->SetImageType(imageType);
        hover(hot);
        // The press stays held through the pixel check and is released at the end.
        if (pressed) QTest::mousePress(m_button, Qt::LeftButton, {}, QPoint(30, 30));
        QCOMPARE(m_button->CurrentLook(), look);

        const QImage source = QImage(picture).convertToFormat(QImage::Format_ARGB32);
        const QImage screen = shown();
        int checked = 0, changed = 0;
        // Skipping the last row and column keeps the shifted place (x + 1, y + 1) of the pressed
        // look inside the picture's extent.
        for (int y = 0; y + 1 < source.height(); ++y) {
            for (int x = 0; x + 1 < source.width(); ++x) {
                const QRgb in = source.pixel(x, y);
                // Only fully opaque pixels are checked, since translucent ones blend with the
                // background.
                if (qAlpha(in) != 255) continue;
                QRgb expected = in;
                QPoint at(x, y);
                switch (PixelRule(rule)) {
                case PixelRule::Same:
                    break;
                case PixelRule::Hot:
                    expected = qRgb(hotChannel(qRed(in)), hotChannel(qGreen(in)), hotChannel(qBlue(in)));
                    break;
                case PixelRule::Shifted:
                    // The pressed look draws the same pixels one pixel right and down, so the
                    // screen is read at the moved place.
                    at += QPoint(1, 1);
                    break;
                case PixelRule::Grey:
                    expected = qRgb(greyOf(in), greyOf(in), greyOf(in));
                    break;
                }
                const QRgb out = screen.pixel(at);
                // Each channel may be off by one, for rounding in the colour matrix and in
                // blending.
                if (std::abs(qRed(out) - qRed(expected)) > 1 ||
                    std::abs(qGreen(out) - qGreen(expected)) > 1 ||
                    std::abs(qBlue(out) - qBlue(expected)) > 1)
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2): %3 shown, %4 expected")
                                         .arg(at.x())
                                         .arg(at.y())
                                         .arg(out, 8, 16)
                                         .arg(expected, 8, 16)));
                ++checked;
                // changed compares the unshifted place, so a one-pixel move also counts as a
                // change.
                changed += screen.pixel(x, y) != in;
            }
        }
        // Fails when the picture is too small or too transparent for the comparison to mean
        // anything.
        QVERIFY(checked > 1000);
        // Each look other than the plain one really differs from the picture.
        QCOMPARE(changed > 100, PixelRule(rule) != PixelRule::Same);
        if (pressed) QTest::mouseRelease(m_button, Qt::LeftButton, {}, QPoint(30, 30));
    }

    void hotOnlyWhilePointerIsOver() {
        QVERIFY(m_button->LoadMainImage(177));
        hover(true);
        QCOMPARE(m_button->CurrentLook(), Look::NormalHot);
        hover(false);
        QCOMPARE(m_button->CurrentLook(), Look::Normal);
    }

    // Disabled look is a picture, not a disabled control: clicks still count.
    void disabledLookStillClicks() {
        QVERIFY(m_button->LoadMainImage(177));
        m_button->SetImageType(CGdipButton::kDisabledImage);
        QSignalSpy clicked(m_button, &QAbstractButton::clicked);
        QTest::mouseClick(m_button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // The click leaves the look alone; only SetImageType returns it to Normal.
        QCOMPARE(m_button->CurrentLook(), Look::Disabled);
        m_button->SetImageType(CGdipButton::kNormalImage);
        QCOMPARE(m_button->CurrentLook(), Look::Normal);
    }

    void toggleSwitchesFamilyOnEachPress() {
        QVERIFY(m_button->LoadMainImage(177));
        QVERIFY(m_button->LoadAlternateImage(176));
        m_button->SetToggleMode(true);
        QVERIFY(m_button->IsToggle());
        QTest::mousePress(m_button, Qt::LeftButton);
        QCOMPARE(m_button->CurrentLook(), Look::AlternatePressed); // already while held
        QTest::mouseRelease(m_button, Qt::LeftButton);
        // The release keeps the switched family.
        QCOMPARE(m_button->AlternateState(), 1);
        QCOMPARE(m_button->CurrentLook(), Look::Alternate);
        // A full click switches back to the normal family.
        QTest::mouseClick(m_button, Qt::LeftButton);
        QCOMPARE(m_button->AlternateState(), 0);
        QCOMPARE(m_button->CurrentLook(), Look::Normal);
        // A repaint while held must not flip it again.
        QTest::mousePress(m_button, Qt::LeftButton);
        // However often the button is painted while held, the third press switches the state only
        // once.
        m_button->repaint();
        m_button->repaint();
        QTest::mouseRelease(m_button, Qt::LeftButton);
        QCOMPARE(m_button->AlternateState(), 1);
    }

    void toggleNeedsAlternateAndLeavesNonToggleAlone() {
        QVERIFY(m_button->LoadMainImage(177));
        // Without an alternate picture the toggle request is refused.
        m_button->SetToggleMode(true);
        QVERIFY(!m_button->IsToggle());
        QTest::mouseClick(m_button, Qt::LeftButton);
        // The button is not a toggle, so a click keeps the normal family.
        QCOMPARE(m_button->AlternateState(), 0);
        // Page buttons are switched by their page with SetImageType.
        QVERIFY(m_button->LoadAlternateImage(176));
        m_button->SetImageType(CGdipButton::kAlternateImage);
        QCOMPARE(m_button->CurrentLook(), Look::Alternate);
        QTest::mouseClick(m_button, Qt::LeftButton);
        // SetImageType(1) set the state to 1, and a click of the non-toggle button keeps it there.
        QCOMPARE(m_button->AlternateState(), 1);
    }

    void missingPicturePaintsNothing() {
        // Neither id has a resource, so both loads fail, yet HasAlternate is true, as
        // LoadAlternateImage promises.
        QVERIFY(!m_button->LoadMainImage(99999));
        QVERIFY(!m_button->LoadAlternateImage(99998));
        QVERIFY(m_button->HasAlternate());
        QCOMPARE(m_button->CurrentLook(), Look::None);
        const QImage screen = shown();
        // Every pixel of the button area must be the page background.
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                QCOMPARE(QColor(screen.pixel(x, y)), kBackground);
    }

    // A missing alternate picture shows the normal one instead of nothing.
    void missingAlternateFallsBackToNormal() {
        QVERIFY(m_button->LoadMainImage(177));
        QVERIFY(!m_button->LoadAlternateImage(99998));
        m_button->SetImageType(CGdipButton::kAlternateImage);
        QCOMPARE(m_button->CurrentLook(), Look::Normal);
    }

    void secondLoadReplacesPicture() {
        QVERIFY(m_button->LoadMainImage(177));
        QVERIFY(m_button->LoadMainImage(179));
        // LookImage holds the looks premultiplied, so the expected picture is converted the same
        // way; equality shows the first picture is gone.
        QCOMPARE(
            m_button->LookImage(Look::Normal),
            QImage(QStringLiteral(":/png/179.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    void notifications_data() {
        QTest::addColumn<bool>("withWindow");
        QTest::addColumn<int>("expected");
        // With a notify window, both presses and both releases emit; without one, nothing does.
        // clicked fires twice either way.
        QTest::newRow("notify window set") << true << 2;
        QTest::newRow("no notify window") << false << 0;
    }

    // A double click is two presses and two releases, each notified, and
    // the clicks still happen.
    void notifications() {
        QFETCH(bool, withWindow);
        QFETCH(int, expected);
        QVERIFY(m_button->LoadMainImage(163));
        // This id must come back as the first argument of the signals.
        if (withWindow) m_button->SetNotify(m_page, 1017);
        QSignalSpy down(m_button, &CGdipButton::gdipButtonDown);
        QSignalSpy up(m_button, &CGdipButton::gdipButtonUp);
        QSignalSpy clicked(m_button, &QAbstractButton::clicked);
        doubleClick();
        QCOMPARE(down.count(), expected);
        QCOMPARE(up.count(), expected);
        QCOMPARE(clicked.count(), 2);
        if (expected) QCOMPARE(down.first().first().toInt(), 1017);
        // A right click must not emit gdipButtonDown.
        QTest::mouseClick(m_button, Qt::RightButton);
        QCOMPARE(down.count(), expected);
    }

    void notifyValuesAreTheMessageNumbers() {
        QCOMPARE(pelorin::WM_GDIPBTN_DOWN, 0x07E8);
        QCOMPARE(pelorin::WM_GDIPBTN_UP, 0x07E9);
    }

    // The tooltip comes after 200 ms of hovering, with the last text set; an
    // empty text (or an empty string-table entry) keeps the previous one.
    void toolTipAfterDelayWithLastText() {
        QVERIFY(m_button->LoadMainImage(163));
        // The two ids replace each other, the empty text is ignored and id 5999 is set last, so
        // its English text is expected.
        m_button->SetToolTip(6082);
        m_button->SetToolTip(6085);
        m_button->SetToolTip(QString());
        m_button->SetToolTip(5999);
        QCOMPARE(m_button->ToolTipText(), QStringLiteral("PTZ Down"));
        QElapsedTimer clock;
        clock.start();
        hover(true);
        // The timer runs first, so nothing shows right after entering.
        QVERIFY(!QToolTip::isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 2000);
        // At least the delay has passed, allowing 5 ms of slack for timer precision.
        QVERIFY(clock.elapsed() >= CGdipButton::kToolTipDelayMs - 5);
        QCOMPARE(QToolTip::text(), QStringLiteral("PTZ Down"));
        hover(false);
        QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 2000); // Qt fades it out
    }

    void noToolTipWhenPointerLeavesEarly() {
        QVERIFY(m_button->LoadMainImage(163));
        m_button->SetToolTip(6082);
        // Leaving before the delay stops the pending tooltip; waiting 100 ms past the delay shows
        // it never appears.
        hover(true);
        hover(false);
        QTest::qWait(CGdipButton::kToolTipDelayMs + 100);
        QVERIFY(!QToolTip::isVisible());
    }
};

// Creates the application object that the shown widgets and the tooltip need.
QTEST_MAIN(GdipButtonTest)
#include "gdipbutton_test.moc"
