// The About window: the strings this test program reads from its own version block (the build gives
// it one, as it gives korvel), the window's layout, and the clicks and keys that close it.

#include "TestSupport.h"
#include "WidgetSupport.h"

#include "core/io/Windows1252.h"
#include "gui/FormAbout.h"
#include "gui/widgets/AboutPicture.h"
#include "gui/widgets/BevelPanel.h"
#include "gui/widgets/Screen.h"
#include "tools/versionblock/VersionBlock.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QTimer>

using testsupport::child;

using korvel::TFormAbout;
using korvel::VersionStrings;

namespace {

std::string deliveredCompanyName()
{
    const auto description =
        korvel::versionblock::parseDescription(testsupport::readBytes(QStringLiteral(KORVEL_VERSION_DESCRIPTION)));
    for (const auto &[key, value] : description.tables.at(0).entries) {
        if (key == "CompanyName")
            return value;
    }
    return "<no CompanyName in the description>";
}

QStringList texts(const std::array<QLabel *, korvel::kVersionStringCount> &labels)
{
    QStringList out;
    for (const QLabel *label : labels)
        out << label->text();
    return out;
}

} // namespace

class TestFormAbout final : public QObject {
    Q_OBJECT

private slots:
    void init() { m_saved = korvel::VersionInfoValues; }
    void cleanup()
    {
        korvel::VersionInfoValues = m_saved;
        korvel::setScreenSizeForTesting({});
    }

    // ---- The strings

    void readsItsOwnVersionBlock()
    {
        korvel::VersionInfoValues = korvel::unknownVersionStrings();
        korvel::ReadVersionInfo();
        // Rows 5 to 7 ask for "LegalCopyRight", "LegalTradeMarks" and "OriginalFileName" and find the
        // entries "LegalCopyright", "LegalTrademarks" and "OriginalFilename".
        const VersionStrings expected = {deliveredCompanyName(), "DE vavez everero for V3", "4.0.0.0", "", "", "",
            "TestFormAbout", "", "2", "Free software under the GNU GPL, GPL-3.0-or-later"};
        QCOMPARE(korvel::VersionInfoValues, expected);
    }

    void keysAndGettersInRowOrder()
    {
        const std::vector<std::string> keys(korvel::VersionInfoKeys.begin(), korvel::VersionInfoKeys.end());
        QCOMPARE(keys,
            (std::vector<std::string>{"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyRight",
                "LegalTradeMarks", "OriginalFileName", "ProductName", "ProductVersion", "Comments"}));
        for (std::size_t i = 0; i < korvel::VersionInfoValues.size(); ++i)
            korvel::VersionInfoValues[i] = "row " + std::to_string(i + 1);
        const std::vector<std::string> got = {korvel::GetCompanyName(), korvel::GetFileDescription(),
            korvel::GetFileVersion(), korvel::GetInternalName(), korvel::GetLegalCopyRight(),
            korvel::GetLegalTradeMarks(), korvel::GetOriginalFileName(), korvel::GetProductName(),
            korvel::GetProductVersion(), korvel::GetComments()};
        QCOMPARE(got,
            (std::vector<std::string>{
                "row 1", "row 2", "row 3", "row 4", "row 5", "row 6", "row 7", "row 8", "row 9", "row 10"}));
    }

    // Each value label shows its row's string as created, "Unknown" and empty strings included, and
    // Windows Latin 1 bytes as their characters.
    void valueLabelsShowTheStrings()
    {
        korvel::VersionInfoValues = {"Unknown", "", "4.0.0.0", "\xA9 2026 us", "", "Unknown", "KoRvel.exe", "", "2",
            "Free software under the GNU GPL, GPL-3.0-or-later"};
        TFormAbout form;
        form.show();
        QCOMPARE(texts(form.valueLabels()),
            (QStringList{"Unknown", "", "4.0.0.0", QString::fromUtf8("\xC2\xA9 2026 us"), "", "Unknown", "KoRvel.exe",
                "", "2", "Free software under the GNU GPL, GPL-3.0-or-later"}));
        // Labels show their text whole.
        for (QLabel *label : form.valueLabels())
            QVERIFY(label->width() >= label->sizeHint().width());
    }

    // ---- The window

    void layout()
    {
        korvel::setScreenSizeForTesting({1024, 768});
        TFormAbout form;
        form.show();
        QVERIFY(form.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(form.windowTitle(), QStringLiteral("About KoRvel")); // as the task switcher shows it
        // As designed, or larger where the desktop's font needs it; with no main window, in the middle
        // of the screen.
        QVERIFY(form.width() >= 636 && form.height() >= 275);
        const QPoint offset = form.geometry().center() - QPoint(512, 384);
        QVERIFY2(offset.manhattanLength() <= 4, qPrintable(QString("%1,%2").arg(offset.x()).arg(offset.y())));
        QCOMPARE(form.palette().color(QPalette::Window), QColor(Qt::black));

        QCOMPARE(child<korvel::BevelPanel>(&form, "Panel1")->geometry(), form.rect());
        QCOMPARE(child<korvel::BevelPanel>(&form, "Panel1")->bevelOuter(), korvel::BevelPanel::Bevel::Lowered);
        QCOMPARE(child<korvel::BevelPanel>(&form, "Panel1")->bevelInner(), korvel::BevelPanel::Bevel::Raised);
        QCOMPARE(child<korvel::BevelPanel>(&form, "Panel1")->palette().color(QPalette::Window), QColor(Qt::black));

        // The picture where it was designed; what it does not cover lets the panel show through.
        auto *logo = child<korvel::AboutPicture>(&form, "ImageLogo");
        QCOMPARE(logo->geometry(), QRect(16, 24, 320, 240));
        QImage shown(logo->size(), QImage::Format_ARGB32);
        shown.fill(Qt::transparent);
        logo->render(&shown, {}, {}, QWidget::DrawChildren);
        QCOMPARE(qAlpha(shown.pixel(0, 239)), 0);
        QCOMPARE(qAlpha(shown.pixel(160, 120)), 255);

        QCOMPARE(texts(form.captionLabels()),
            (QStringList{"Company", "File Description", "File version", "Internal name", "Copyright", "Trademarks",
                "Original name", "Product name", "Product version", "Comments"}));
        const auto captions = form.captionLabels();
        const auto values = form.valueLabels();
        // At a font as small as the design's, the rows stand where they were designed.
        const bool designedFont = captions[0]->sizeHint().height() <= 17 && captions[1]->sizeHint().width() <= 72;
        for (std::size_t row = 0; row < captions.size(); ++row) {
            QCOMPARE(captions[row]->x(), 352);
            QCOMPARE(values[row]->x(), values[0]->x());
            QVERIFY(values[row]->x() > captions[row]->geometry().right());
            QCOMPARE(values[row]->y(), captions[row]->y());
            if (row > 0)
                QVERIFY(captions[row]->y() > captions[row - 1]->geometry().bottom());
            if (designedFont) {
                QCOMPARE(captions[row]->pos(), QPoint(352, 28 + 24 * static_cast<int>(row)));
                QCOMPARE(values[row]->pos(), QPoint(432, 28 + 24 * static_cast<int>(row)));
            }
            for (QLabel *label : {captions[row], values[row]}) {
                QCOMPARE(label->parentWidget(), child<korvel::BevelPanel>(&form, "Panel1"));
                QVERIFY(label->height() >= 17);
                QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
                QVERIFY(form.rect().contains(label->geometry()));
                QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::yellow));
                QCOMPARE(label->font(), QApplication::font()); // the desktop's
            }
        }
    }

    // The picture is drawn at the pixel ratio of the screen, not enlarged from a small bitmap: at
    // twice the pixels its edges have detail that no pixel doubling gives.
    void pictureIsDrawnAtThePixelRatio()
    {
        QImage image(2 * korvel::AboutPicture::kWidth, 2 * korvel::AboutPicture::kHeight, QImage::Format_ARGB32);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            korvel::AboutPicture::draw(painter);
        }
        int detailed = 0;
        for (int y = 0; y < image.height(); y += 2) {
            for (int x = 0; x < image.width(); x += 2) {
                const QRgb corner = image.pixel(x, y);
                if (image.pixel(x + 1, y) != corner || image.pixel(x, y + 1) != corner
                    || image.pixel(x + 1, y + 1) != corner)
                    ++detailed;
            }
        }
        QVERIFY2(detailed > 500, qPrintable(QString::number(detailed)));
        // The name display's lime letters and the red case are there.
        QCOMPARE(image.pixelColor(2 * 31, 2 * 49), QColor(0, 255, 0));
        QCOMPARE(image.pixelColor(2 * 200, 2 * 100), QColor(255, 0, 0));
    }

    // ---- Closing

    void closing_data()
    {
        QTest::addColumn<QString>("target"); // a component clicked, or empty for a key
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("closes");

        const Qt::KeyboardModifiers none = Qt::NoModifier;
        const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        const Qt::KeyboardModifiers alt = Qt::AltModifier;
        const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
        const int esc = Qt::Key_Escape;
        const int enter = Qt::Key_Return;
        const int keypadEnter = Qt::Key_Enter;
        for (const char *target : {"FormAbout", "Panel1", "ImageLogo", "StaticText1", "StaticText10",
                 "StaticTextCompanyName", "StaticTextComments"})
            QTest::addRow("click on %s", target) << target << Qt::LeftButton << 0 << none << true;
        QTest::newRow("right click on the panel") << "Panel1" << Qt::RightButton << 0 << none << false;
        QTest::newRow("Esc") << "" << Qt::NoButton << esc << none << true;
        QTest::newRow("Enter") << "" << Qt::NoButton << enter << none << true;
        QTest::newRow("keypad Enter") << "" << Qt::NoButton << keypadEnter << keypad << true;
        QTest::newRow("Shift+Esc") << "" << Qt::NoButton << esc << shift << false;
        QTest::newRow("Ctrl+Esc") << "" << Qt::NoButton << esc << ctrl << false;
        QTest::newRow("Alt+Esc") << "" << Qt::NoButton << esc << alt << false;
        QTest::newRow("Ctrl+Enter") << "" << Qt::NoButton << enter << ctrl << false;
        QTest::newRow("Shift+Enter") << "" << Qt::NoButton << enter << shift << false;
        QTest::newRow("Ctrl+keypad Enter") << "" << Qt::NoButton << keypadEnter << (ctrl | keypad) << false;
        QTest::newRow("Space") << "" << Qt::NoButton << int(Qt::Key_Space) << none << false;
        QTest::newRow("a letter") << "" << Qt::NoButton << int(Qt::Key_A) << none << false;
    }

    void closing()
    {
        QFETCH(QString, target);
        QFETCH(Qt::MouseButton, button);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, closes);

        TFormAbout form;
        form.open();
        QVERIFY(form.isVisible());
        if (key != 0) {
            QTest::keyClick(&form, static_cast<Qt::Key>(key), modifiers);
        } else {
            QWidget *widget = target == form.objectName() ? &form : form.findChild<QWidget *>(target);
            QVERIFY(widget);
            QTest::mouseClick(widget, button);
        }
        QCOMPARE(form.isVisible(), !closes);
        if (closes)
            QCOMPARE(form.result(), 2);
    }

    // A press on one label that is released away from it is no click.
    void pressReleasedElsewhereIsNoClick()
    {
        TFormAbout form;
        form.open();
        QTest::mousePress(child<QLabel>(&form, "StaticText1"), Qt::LeftButton);
        QTest::mouseRelease(child<QLabel>(&form, "StaticText1"), Qt::LeftButton, {}, QPoint(-20, -20));
        QVERIFY(form.isVisible());
    }

    // Shown modally, a click ends the modal loop; the window stays for the next showing, its labels
    // as they were.
    void modalShowingEndsAndTheWindowIsReused()
    {
        korvel::VersionInfoValues = korvel::unknownVersionStrings();
        korvel::VersionInfoValues[8] = "2";
        TFormAbout form;
        korvel::VersionInfoValues[8] = "changed later";
        for (int showing = 0; showing < 2; ++showing) {
            QTimer::singleShot(
                0, &form, [&form] { QTest::mouseClick(child<QWidget>(&form, "ImageLogo"), Qt::LeftButton); });
            QCOMPARE(form.exec(), 2);
            QVERIFY(!form.isVisible());
            QCOMPARE(child<QLabel>(&form, "StaticTextProductVersion")->text(), QStringLiteral("2"));
        }
    }

private:
    VersionStrings m_saved;
};

QTEST_MAIN(TestFormAbout)
#include "TestFormAbout.moc"
