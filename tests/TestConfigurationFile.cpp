// Where the configuration file is: beside the executable for a build or a portable copy, in the
// user's configuration folder for an installed program unless a korvel.INI sits beside it.

#include "TestSupport.h"

#include "core/config/ConfigFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

using testsupport::writeBytes;

// Qt Test runs each slot once for every row of the _data slot of the same name. The first pair
// works on real files below a temporary folder; the second passes the environment values as
// arguments, so the process's own environment stays untouched.
class TestConfigurationFile final : public QObject {
    Q_OBJECT

private slots:
    void configurationFileFor_data()
    {
        QTest::addColumn<QString>("executable"); // below a fresh folder
        QTest::addColumn<QStringList>("files"); // made below that folder first
        QTest::addColumn<QString>("user"); // the user's configuration folder given
        QTest::addColumn<QString>("expected"); // "%1" the fresh folder, "%2" the user's folder
        QTest::addColumn<bool>("inUserFolder");
        const QString marker = QStringLiteral("bin/") + QString::fromLatin1(korvel::kInstallMarker);
        const QString user = QStringLiteral("/home/u/.config/korvel");
        // With no marker the file belongs beside the executable, although a user folder is given.
        QTest::newRow("build folder") << "build/korvel" << QStringList{} << user << "%1/build/korvel.INI" << false;
        // Neither "v4" nor "bin" may find its way into the file name.
        QTest::newRow("build folder, name with dots")
            << "build/korvel.v4.bin" << QStringList{} << user << "%1/build/korvel.INI" << false;
        QTest::newRow("installed") << "bin/korvel" << QStringList{marker} << user << "%2/korvel.INI" << true;
        QTest::newRow("installed, a korvel.INI beside it")
            << "bin/korvel" << QStringList{marker, "bin/korvel.INI"} << user << "%1/bin/korvel.INI" << false;
        // The marker alone would choose the user's folder, but an empty one leaves only the place
        // beside the executable.
        QTest::newRow("installed, no home folder")
            << "bin/korvel" << QStringList{marker} << QString() << "%1/bin/korvel.INI" << false;
        // The extra "/file" turns the marker itself into a folder, which must not count as an
        // installation.
        QTest::newRow("a marker that is a folder")
            << "bin/korvel" << QStringList{marker + "/file"} << user << "%1/bin/korvel.INI" << false;
        // A folder named korvel.INI does not make a portable copy, so the marker decides and the
        // user's folder wins.
        QTest::newRow("a portable copy's korvel.INI is a folder")
            << "bin/korvel" << QStringList{marker, "bin/korvel.INI/file"} << user << "%2/korvel.INI" << true;
    }

    void configurationFileFor()
    {
        QFETCH(QString, executable);
        QFETCH(QStringList, files);
        QFETCH(QString, user);
        QFETCH(QString, expected);
        QFETCH(bool, inUserFolder);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString &file : files) {
            // For "bin/korvel.INI/file" this makes bin/korvel.INI a folder. The executable itself
            // is never created, so the answer must not depend on its existing.
            QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(file)).path()));
            writeBytes(dir.filePath(file), "");
        }
        const korvel::ConfigurationFile found =
            korvel::configurationFileFor(dir.filePath(executable).toStdString(), user.toStdString());
        // replace() changes the string it is called on, hence the copy of expected.
        // "%2/korvel.INI" becomes "/home/u/.config/korvel/korvel.INI".
        QCOMPARE(QString::fromStdString(found.path), QString(expected).replace("%1", dir.path()).replace("%2", user));
        QCOMPARE(found.inUserFolder, inUserFolder);
    }

    void userConfigFolder_data()
    {
        QTest::addColumn<QByteArray>("xdgConfigHome"); // a null array: unset
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QString>("expected"); // "%1" the password database's home folder
        // A default-made array is null, while QByteArray("") is empty but not null; the rows need
        // both to tell an unset variable from an empty one.
        const QByteArray unset;
        QTest::newRow("XDG_CONFIG_HOME") << QByteArray("/x/conf") << QByteArray("/home/u") << "/x/conf/korvel";
        QTest::newRow("XDG_CONFIG_HOME unset") << unset << QByteArray("/home/u") << "/home/u/.config/korvel";
        QTest::newRow("XDG_CONFIG_HOME empty") << QByteArray("") << QByteArray("/home/u") << "/home/u/.config/korvel";
        QTest::newRow("XDG_CONFIG_HOME relative, so ignored")
            << QByteArray("conf") << QByteArray("/home/u") << "/home/u/.config/korvel";
        QTest::newRow("HOME ending with a slash") << unset << QByteArray("/home/u/") << "/home/u/.config/korvel";
        // With no usable HOME the expected folder comes from the password database.
        QTest::newRow("HOME unset") << unset << unset << "%1/.config/korvel";
        QTest::newRow("HOME empty") << unset << QByteArray("") << "%1/.config/korvel";
    }

    void userConfigFolder()
    {
        QFETCH(QByteArray, xdgConfigHome);
        QFETCH(QByteArray, home);
        QFETCH(QString, expected);
        const passwd *user = ::getpwuid(::getuid());
        QVERIFY(user && user->pw_dir);
        QString userHome = QString::fromLocal8Bit(user->pw_dir);
        // Avoids a double slash in the expected path; a home of "/" becomes empty and gives
        // "/.config/korvel".
        if (userHome.endsWith('/'))
            userHome.chop(1);
        // constData() of a null array still points to an empty string, so an unset variable has to
        // be passed as nullptr explicitly.
        const std::string found = korvel::userConfigFolder(
            xdgConfigHome.isNull() ? nullptr : xdgConfigHome.constData(), home.isNull() ? nullptr : home.constData());
        QCOMPARE(QString::fromStdString(found), QString(expected).replace("%1", userHome));
    }
};

// Only a QCoreApplication is made, so these tests need no display.
QTEST_GUILESS_MAIN(TestConfigurationFile)
#include "TestConfigurationFile.moc"
