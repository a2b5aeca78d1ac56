// Paths as the window shows them: backslashes on Windows, the bytes as they are elsewhere, and a
// message's own words left alone.

#include "gui/widgets/TextConversion.h"

#include <QTest>

// Lets QtTest carry std::string in a data column, which platformForm() needs for its path.
Q_DECLARE_METATYPE(std::string)

class TestTextConversion final : public QObject {
    Q_OBJECT

private slots:
    void backslashPaths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("drive path") << QStringLiteral("Z:/tmp/ww/pat/bank one/bluehell--Anadel-9.pch")
                                    << QStringLiteral("Z:\\tmp\\ww\\pat\\bank one\\bluehell--Anadel-9.pch");
        QTest::newRow("drive root") << QStringLiteral("c:/") << QStringLiteral("c:\\");
        // Two slashes at the start make a path without any drive letter.
        QTest::newRow("share") << QStringLiteral("//server/share/a.pch") << QStringLiteral("\\\\server\\share\\a.pch");
        // The colon and space end the path, so the slash in "read/write" stays.
        QTest::newRow("path then reason")
            << QStringLiteral("Z:/a/b.pch: read/write refused") << QStringLiteral("Z:\\a\\b.pch: read/write refused");
        QTest::newRow("two paths") << QStringLiteral("Cannot move C:/a/x.pch to \"D:/b/y.pch\" and/or")
                                   << QStringLiteral("Cannot move C:\\a\\x.pch to \"D:\\b\\y.pch\" and/or");
        // A line end closes a path too: "and/or" on the next line is left alone.
        QTest::newRow("line ends path") << QStringLiteral("C:/a/b\nand/or") << QStringLiteral("C:\\a\\b\nand/or");
        QTest::newRow("no path") << QStringLiteral("1/3 done, and/or") << QStringLiteral("1/3 done, and/or");
        // A drive is one letter standing alone. The "p" of "http:" and the "b" of "ab:" end longer
        // words, so neither starts a path.
        QTest::newRow("inside a word") << QStringLiteral("see http://x/y or ab:/c")
                                       << QStringLiteral("see http://x/y or ab:/c");
        QTest::newRow("empty") << QString() << QString();
    }

    void backslashPaths()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(korvel::withBackslashPaths(text), expected);
    }

    // A backslash is a character of a name outside Windows: shown, and read back, as it is.
    void platformForm_data()
    {
        // The second column is what a Windows build expects; elsewhere platformForm() works out
        // its expectation from the path itself.
        QTest::addColumn<std::string>("path");
        QTest::addColumn<QString>("windows");
        QTest::newRow("drive path") << std::string("Z:/tmp/bank one/a.pch")
                                    << QStringLiteral("Z:\\tmp\\bank one\\a.pch");
        // On Windows the slash and the backslash of this name come out alike, so the way back
        // cannot tell them apart.
        QTest::newRow("backslash in a name") << std::string("/tmp/a\\b.pch") << QStringLiteral("\\tmp\\a\\b.pch");
    }

    void platformForm()
    {
        QFETCH(std::string, path);
        QFETCH(QString, windows);
#ifdef _WIN32
        const QString shown = windows;
#else
        const QString shown = QString::fromStdString(path);
#endif
        QCOMPARE(korvel::shownPath(path), shown);
#ifdef _WIN32
        // Compared with the shown text rather than with `path`: "/tmp/a\b.pch" is shown as
        // "\tmp\a\b.pch" and comes back as "/tmp/a/b.pch".
        QCOMPARE(korvel::typedPath(shown), korvel::toPath(QString(shown).replace(u'\\', u'/')));
#else
        QCOMPARE(korvel::typedPath(shown), path);
#endif
    }

    void messages()
    {
        // Holds a slash path, a backslash in a name and a slash in the reason, so one message
        // checks all three against the build's own rule.
        const std::string message = "Z:/tmp/a\\b.pch: read/write refused";
#ifdef _WIN32
        QCOMPARE(korvel::shownMessage(message), QStringLiteral("Z:\\tmp\\a\\b.pch: read/write refused"));
#else
        QCOMPARE(korvel::shownMessage(message), QString::fromStdString(message));
#endif
    }
};

QTEST_MAIN(TestTextConversion)
#include "TestTextConversion.moc"
