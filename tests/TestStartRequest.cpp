// korvel's command line: one patch to open, or nothing; everything else is explained to the user.

#include "core/files/StartRequest.h"

#include <QTest>

// QTest passes column values through Qt's meta-type system, so this type has to be declared at
// global scope before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {
// Compared to the letter, leading blank line included, so a change to the usage text must be made
// here too.
const QString kUsage = QStringLiteral(
    "\n\nUsage: korvel [PATCH]\n\nKoRvel opens the Nord Modular patch (*.pch) given, "
    "or starts without one. It takes no options; \"man korvel\" tells more.");
}

class TestStartRequest final : public QObject {
    Q_OBJECT

private slots:
    void startRequest_data()
    {
        QTest::addColumn<std::vector<std::string>>("args");
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("error"); // without the usage that follows every error
        using Args = std::vector<std::string>;
        QTest::newRow("nothing") << Args{} << ""
                                 << "";
        QTest::newRow("a patch") << Args{"a.pch"} << "a.pch"
                                 << "";
        QTest::newRow("a path with blanks") << Args{"/p/my patch.pch"} << "/p/my patch.pch"
                                            << "";
        QTest::newRow("a lone dash is a name") << Args{"-"} << "-"
                                               << "";
        // The first "--" ends the options and is dropped, so the dash in "-x.pch" no longer makes
        // it one.
        QTest::newRow("-- before a name with a dash") << Args{"--", "-x.pch"} << "-x.pch"
                                                      << "";
        QTest::newRow("-- alone") << Args{"--"} << ""
                                  << "";
        QTest::newRow("--help") << Args{"--help"} << ""
                                << "Unknown option \"--help\".";
        // An error leaves the patch empty, even when a valid name came first.
        QTest::newRow("an option after the patch") << Args{"a.pch", "-v"} << ""
                                                   << "Unknown option \"-v\".";
        QTest::newRow("two patches") << Args{"a.pch", "b.pch"} << ""
                                     << "KoRvel opens one patch at a time; it was given 2: a.pch, b.pch.";
        // Only the first "--" is dropped; the second counts as a name, which makes two patches.
        QTest::newRow("two patches after --") << Args{"--", "a.pch", "--"} << ""
                                              << "KoRvel opens one patch at a time; it was given 2: a.pch, --.";
        // An empty argument is an error, unlike no argument at all in the first row.
        QTest::newRow("an empty name") << Args{""} << ""
                                       << "The name of the patch to open is empty.";
    }

    void startRequest()
    {
        QFETCH(std::vector<std::string>, args);
        QFETCH(QString, patch);
        QFETCH(QString, error);
        const korvel::StartRequest request = korvel::startRequest(args);
        QCOMPARE(QString::fromStdString(request.patch), patch);
        // An empty error cell expects no text at all, not even the usage; otherwise the message
        // and usage must match as one string.
        QCOMPARE(QString::fromStdString(request.error), error.isEmpty() ? QString() : error + kUsage);
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestStartRequest)
#include "TestStartRequest.moc"
