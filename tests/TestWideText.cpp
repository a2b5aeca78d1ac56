// The names of the Windows build: WTF-8 to the wide-character functions and back, and names
// relative to a folder in the "\\?\" form.

#include "core/io/windows/WideText.h"

#include <QTest>

#include <string>

using korvel::windows::joinedPath;
using korvel::windows::narrow;
using korvel::windows::widen;

// The data columns below carry these types through Qt's meta-type system, so the declarations
// stand before the class that first uses them.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::wstring)

class TestWideText final : public QObject {
    Q_OBJECT

private slots:
    // Every name that Windows allows comes back as the same units through its WTF-8 bytes.
    void namesRoundTrip_data()
    {
        QTest::addColumn<std::wstring>("wide");
        QTest::addColumn<std::string>("bytes");
        QTest::newRow("ASCII") << std::wstring(L"a.pch") << std::string("a.pch");
        QTest::newRow("two and three bytes")
            << std::wstring(L"caf\u00E9 \u20AC") << std::string("caf\xC3\xA9 \xE2\x82\xAC");
        // D83C and DFB9 combine to U+1F3B9: 0x10000 + (0x3C << 10) + 0x3B9. The pair must become
        // one four-byte sequence, not three bytes for each half.
        QTest::newRow("a pair: four bytes") << std::wstring(L"\xD83C\xDFB9") << std::string("\xF0\x9F\x8E\xB9");
        // Strict UTF-8 has no form for a lone surrogate; WTF-8 gives it the ordinary three-byte
        // pattern, so D800 becomes ED A0 80 and the name is not lost.
        QTest::newRow("an unpaired high surrogate") << std::wstring(L"a\xD800.pch") << std::string("a\xED\xA0\x80.pch");
        QTest::newRow("an unpaired low surrogate") << std::wstring(L"\xDFFFz") << std::string("\xED\xBF\xBFz");
        // In this order the two units form no pair, so each keeps its own three bytes.
        QTest::newRow("low before high") << std::wstring(L"\xDC00\xD800") << std::string("\xED\xB0\x80\xED\xA0\x80");
        QTest::newRow("empty") << std::wstring() << std::string();
    }

    void namesRoundTrip()
    {
        QFETCH(std::wstring, wide);
        QFETCH(std::string, bytes);
        QCOMPARE(narrow(wide), bytes);
        std::wstring back;
        // QVERIFY leaves the test on failure, so `back` is compared only after a successful
        // conversion.
        QVERIFY(widen(bytes, back));
        QVERIFY(back == wide);
    }

    // What is neither UTF-8 nor WTF-8 names no file.
    void invalidBytesAreRefused_data()
    {
        QTest::addColumn<std::string>("bytes");
        // E9 opens a three-byte sequence, but the string ends there.
        QTest::newRow("a Windows-1252 byte") << std::string("caf\xE9");
        QTest::newRow("a lone continuation byte") << std::string("\x80");
        QTest::newRow("cut short") << std::string("\xE2\x82");
        // C0 AF would decode to 2F, the slash, which has only the one-byte spelling.
        QTest::newRow("overlong") << std::string("\xC0\xAF");
        QTest::newRow("overlong in three bytes") << std::string("\xE0\x80\xAF");
        // These bytes would decode to 0x110000, one past the last code point.
        QTest::newRow("past U+10FFFF") << std::string("\xF4\x90\x80\x80");
        // ED A0 BC is D83C and ED BE B9 is DFB9, the pair that narrow() writes as F0 9F 8E B9.
        // Accepting this too would give one name two byte spellings.
        QTest::newRow("a pair spelled as two surrogates") << std::string("\xED\xA0\xBC\xED\xBE\xB9");
    }

    void invalidBytesAreRefused()
    {
        QFETCH(std::string, bytes);
        std::wstring wide;
        QVERIFY(!widen(bytes, wide));
    }

    // The "\\?\" form passes names as they are, so "." and ".." are resolved before, and never above
    // the volume's root.
    void namesJoinAFolder_data()
    {
        QTest::addColumn<std::wstring>("folder");
        QTest::addColumn<std::wstring>("name");
        QTest::addColumn<std::wstring>("joined");
        // Without a trailing separator, so joinedPath() has to supply the one before the name.
        const std::wstring bank = L"\\\\?\\C:\\patches\\bank";
        QTest::newRow("a name") << bank << std::wstring(L"a.pch") << std::wstring(L"\\\\?\\C:\\patches\\bank\\a.pch");
        QTest::newRow("the folder itself") << bank << std::wstring(L".") << bank;
        QTest::newRow("slashes of both kinds")
            << bank << std::wstring(L"sub/x\\y.pch") << std::wstring(L"\\\\?\\C:\\patches\\bank\\sub\\x\\y.pch");
        QTest::newRow("dots and doubled slashes")
            << bank << std::wstring(L"./sub//./a.pch") << std::wstring(L"\\\\?\\C:\\patches\\bank\\sub\\a.pch");
        QTest::newRow("the parent") << bank << std::wstring(L"..") << std::wstring(L"\\\\?\\C:\\patches");
        // The first ".." takes back "sub", the second removes "bank" from the folder itself, and
        // the rest goes under "patches".
        QTest::newRow("up and down") << bank << std::wstring(L"sub/../../other/b.pch")
                                     << std::wstring(L"\\\\?\\C:\\patches\\other\\b.pch");
        QTest::newRow("never above the root")
            << bank << std::wstring(L"../../../../a.pch") << std::wstring(L"\\\\?\\C:\\a.pch");
        // The root keeps its final backslash, unlike the parent folder above.
        QTest::newRow("up to the root") << bank << std::wstring(L"../..") << std::wstring(L"\\\\?\\C:\\");
        // The folder already ends in a backslash, and no second one may follow, since this form
        // does not collapse them.
        QTest::newRow("from the root") << std::wstring(L"\\\\?\\C:\\") << std::wstring(L"a.pch")
                                       << std::wstring(L"\\\\?\\C:\\a.pch");
        // Server and share together are the root here: the first ".." removes "bank", the second
        // changes nothing.
        QTest::newRow("a share's root") << std::wstring(L"\\\\?\\UNC\\server\\share\\bank")
                                        << std::wstring(L"../../x.pch")
                                        << std::wstring(L"\\\\?\\UNC\\server\\share\\x.pch");
        // Only a part that is exactly "." or ".." is special.
        QTest::newRow("names ending in dots stay")
            << bank << std::wstring(L"...\\a..") << std::wstring(L"\\\\?\\C:\\patches\\bank\\...\\a..");
    }

    void namesJoinAFolder()
    {
        QFETCH(std::wstring, folder);
        QFETCH(std::wstring, name);
        QFETCH(std::wstring, joined);
        // As QStrings, both paths are printed when they differ.
        QCOMPARE(QString::fromStdWString(joinedPath(folder, name)), QString::fromStdWString(joined));
    }
};

QTEST_GUILESS_MAIN(TestWideText)
#include "TestWideText.moc"
