// Windows-1252 text: every byte survives a round trip, and a character it cannot hold is refused.

#include "core/io/InOutError.h"
#include "core/io/Windows1252.h"

#include <QTest>

// Checks the two Windows-1252 converters against each other and against fixed byte strings. A slot
// ending in _data fills a table, and Qt Test then runs the slot of the same name once for each
// row, which QFETCH reads by column name. The metatype declaration lets a column hold std::string,
// so expected bytes are compared raw.
Q_DECLARE_METATYPE(std::string)

class TestWindows1252 final : public QObject {
    Q_OBJECT

private slots:
    void everyByteRoundTrips()
    {
        std::string all;
        // The counter is an int because an unsigned char wraps from 255 to 0 and would never end
        // the loop.
        for (int b = 0; b < 256; ++b)
            all += static_cast<char>(b);
        const std::string utf8 = korvel::windows1252ToUtf8(all);
        QCOMPARE(korvel::utf8ToWindows1252(utf8), all);
        // Through Qt's own strings too, as the text boxes hold them.
        QCOMPARE(korvel::utf8ToWindows1252(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toStdString()), all);
    }

    void characters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::string>("bytes");
        QTest::newRow("copyright sign") << QStringLiteral("\u00A9 2026") << std::string("\xA9 2026");
        QTest::newRow("euro sign") << QStringLiteral("\u20AC") << std::string("\x80");
        // A hex escape runs on through hex digits; "x" is not one, so \x93 ends before it.
        QTest::newRow("curly quotes") << QStringLiteral("\u201Cx\u201D") << std::string("\x93x\x94");
        // Bytes without an assigned character pair with the control code of the same number, in
        // both directions.
        QTest::newRow("unassigned 0x81") << QStringLiteral("\u0081") << std::string("\x81");
        QTest::newRow("unassigned 0x9D") << QStringLiteral("\u009D") << std::string("\x9D");
        QTest::newRow("no-break space") << QStringLiteral("\u00A0") << std::string("\xA0");
        QTest::newRow("y with diaeresis") << QStringLiteral("\u00FF\u0178") << std::string("\xFF\x9F");
    }

    void characters()
    {
        QFETCH(QString, text);
        QFETCH(std::string, bytes);
        QCOMPARE(korvel::utf8ToWindows1252(text.toStdString()), bytes);
        QCOMPARE(QString::fromStdString(korvel::windows1252ToUtf8(bytes)), text);
    }

    void unencodableCharacterIsNamed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::newRow("Greek capital omega") << QStringLiteral("ok \u03A9") << "U+03A9";
        // Byte 0x80 is the euro sign, so U+0080 has no byte left, unlike U+0081 above.
        QTest::newRow("C1 control 0x80 itself") << QStringLiteral("\u0080") << "U+0080";
        // QString holds this as two surrogates, yet the error must name the one whole code point.
        QTest::newRow("emoji") << QStringLiteral("\U0001F3B9") << "U+1F3B9";
    }

    void unencodableCharacterIsNamed()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        try {
            korvel::utf8ToWindows1252(text.toStdString());
            QFAIL("no error raised");
        } catch (const korvel::KorvelError &error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains(code), error.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestWindows1252)
#include "TestWindows1252.moc"
