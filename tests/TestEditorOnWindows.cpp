// The Nord Modular Editor started on Windows: CreateProcessW with a command line that Windows'
// CommandLineToArgvW splits back into the editor's path and exactly the parameter the send button
// makes, the patch's path as Windows writes it. The editor is FakeEditor.exe, copied into a folder
// whose name has blanks and letters beyond ASCII; it writes down the command line it was given.

#include "core/editor/EditorCommand.h"
#include "core/editor/Starter.h"
#include "core/session/EditorHandOff.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using korvel::EditorHandOff;
using testsupport::readBytes;
using testsupport::writeBytes;

class TestEditorOnWindows final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("Nord Modular \u00C9dit 3")));
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("bank one")));
        // The editor's path, unquoted with blanks, as the user keeps it in Options.
        m_editor = m_dir->filePath(QStringLiteral("Nord Modular \u00C9dit 3/editor v3.exe"));
        QVERIFY(QFile::copy(QStringLiteral(KORVEL_FAKE_EDITOR_BIN), m_editor));
        m_log = m_dir->filePath(QStringLiteral("command line.txt"));
        qputenv("KORVEL_FAKE_EDITOR_LOG", QDir::toNativeSeparators(m_log).toUtf8());
    }

    void init() { QFile::remove(m_log); }

    // Each send button's form with patches whose names hold what a command line could misread.
    void editorGetsThePatchAsWindowsWritesIt_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("patch"); // below the temporary folder; made unless it says "gone"
        QTest::addColumn<QStringList>("switches"); // the arguments before the patch's path
        const QString accents = QStringLiteral("bank one/R\u00E9 p\u00E2tch \u03A9 \u266B.pch");
        QTest::newRow("current slot") << int(korvel::kCurrentSlot) << accents << QStringList{};
        QTest::newRow("slot A") << int(korvel::kSlotA) << accents << QStringList{"/A"};
        QTest::newRow("slot B") << int(korvel::kSlotB) << accents << QStringList{"/SlotB"};
        QTest::newRow("slot D") << int(korvel::kSlotD) << accents << QStringList{"/SlotD"};
        QTest::newRow("no blank, slot A") << int(korvel::kSlotA) << "bank one/../plain.pch" << QStringList{"/A"};
        // cmd.exe would act on these; CreateProcessW passes them as they are.
        const QString shell = QStringLiteral("bank one/a&b ^c %PATH% !x! (y);z'.pch");
        QTest::newRow("shell characters") << int(korvel::kCurrentSlot) << shell << QStringList{};
        QTest::newRow("shell characters, slot A") << int(korvel::kSlotA) << shell << QStringList{"/A"};
        QTest::newRow("a blank at the end") << int(korvel::kSlotB) << "bank one/end .pch " << QStringList{"/SlotB"};
    }

    void editorGetsThePatchAsWindowsWritesIt()
    {
        QFETCH(int, slot);
        QFETCH(QString, patch);
        QFETCH(QStringList, switches);
        const QString path = QDir::cleanPath(m_dir->filePath(patch));
        writeBytes(path, testsupport::patchWithNotes({"a"}));
        const QStringList argv = startEditor(slot, path);
        QCOMPARE(argv,
            QStringList{QDir::toNativeSeparators(m_editor)} + switches + QStringList{QDir::toNativeSeparators(path)});
    }

    // Names that Windows refuses for a file, so no patch of them exists, still give the editor one
    // argument: a double quote in one, or backslashes before a closing quote, never end it early nor
    // add a switch of their own.
    void quotesInANameAddNoArgument_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("patch"); // appended to the temporary folder's path
        QTest::addColumn<QStringList>("switches");
        const QString quotes = QStringLiteral("/x\" /SlotC \"y.pch");
        QTest::newRow("quotes") << int(korvel::kCurrentSlot) << quotes << QStringList{};
        QTest::newRow("quotes, slot A") << int(korvel::kSlotA) << quotes << QStringList{"/A"};
        QTest::newRow("quotes, slot B") << int(korvel::kSlotB) << quotes << QStringList{"/SlotB"};
        QTest::newRow("a doubled quote") << int(korvel::kSlotA) << "/a \"\" b.pch" << QStringList{"/A"};
        QTest::newRow("backslashes before a quote")
            << int(korvel::kSlotB) << "/bank one\\\\\" /A \\\\" << QStringList{"/SlotB"};
        QTest::newRow("a folder's separator at the end") << int(korvel::kCurrentSlot) << "/bank one/" << QStringList{};
    }

    void quotesInANameAddNoArgument()
    {
        QFETCH(int, slot);
        QFETCH(QString, patch);
        QFETCH(QStringList, switches);
        const QString path = m_dir->path() + patch;
        const QStringList argv = startEditor(slot, path);
        QCOMPARE(argv,
            QStringList{QDir::toNativeSeparators(m_editor)} + switches + QStringList{QDir::toNativeSeparators(path)});
    }

    // On Windows the editor is started as it is, never through Wine, and a start that fails names the
    // program and sends the user to Options, without a word about Wine.
    void handOffOutcomes()
    {
        const QString patch = m_dir->filePath(QStringLiteral("bank one/hand off.pch"));
        writeBytes(patch, testsupport::patchWithNotes({"a"}));
        const EditorHandOff started =
            EditorHandOff::start(m_editor.toStdString(), korvel::kCurrentSlot, patch.toStdString());
        QVERIFY2(started.outcome() == EditorHandOff::Outcome::Started, started.sentence().c_str());
        QCOMPARE(started.sentence(), std::string());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_log), kEditorStartMs);

        const QString gone = m_dir->filePath(QStringLiteral("Nord Modular \u00C9dit 3/gone.exe"));
        const EditorHandOff missing =
            EditorHandOff::start(gone.toStdString(), korvel::kCurrentSlot, patch.toStdString());
        QCOMPARE(missing.outcome(), EditorHandOff::Outcome::Failed);
        QCOMPARE(QString::fromStdString(missing.sentence()),
            QStringLiteral("The Nord Modular Editor %1 does not exist. Choose the editor's program in Options.")
                .arg(gone));

        const QString text = m_dir->filePath(QStringLiteral("Nord Modular \u00C9dit 3/notes.exe"));
        writeBytes(text, "not a program\r\n");
        const EditorHandOff notAProgram =
            EditorHandOff::start(text.toStdString(), korvel::kCurrentSlot, patch.toStdString());
        QCOMPARE(notAProgram.outcome(), EditorHandOff::Outcome::Failed);
        QCOMPARE(QString::fromStdString(notAProgram.sentence()),
            QStringLiteral("The Nord Modular Editor %1 is not a program this system can run. Choose the editor's "
                           "program in Options.")
                .arg(text));
        QVERIFY(!korvel::startsThroughWine(m_editor.toStdString()));
    }

private:
    // Under Wine on a busy machine a program's start alone can take many seconds; the wait ends as soon
    // as the editor has written its command line.
    static constexpr int kEditorStartMs = 120000;

    // Starts the editor through the send button `slot` with `patch` and returns the arguments it got
    // (its own path first), after checking that the first line it wrote is the command line whole.
    QStringList startEditor(int slot, const QString &patch)
    {
        const std::optional<std::string> parameter = korvel::editorParameter(slot, patch.toStdString());
        if (!parameter) {
            QTest::qFail("no parameter for the slot", __FILE__, __LINE__);
            return {};
        }
        const int result = korvel::WinExec(korvel::editorCommandLine(m_editor.toStdString(), *parameter));
        if (result < korvel::kStartSucceeded) {
            QTest::qFail(qPrintable(QStringLiteral("the start failed with %1").arg(result)), __FILE__, __LINE__);
            return {};
        }
        if (!QTest::qWaitFor([this] { return QFile::exists(m_log); }, kEditorStartMs)) {
            QTest::qFail("the editor wrote no command line", __FILE__, __LINE__);
            return {};
        }
        QStringList lines = QString::fromStdString(readBytes(m_log)).split(QLatin1Char('\n'));
        // The whole line, then each argument, each followed by a line feed.
        if (lines.size() < 3 || !lines.last().isEmpty()) {
            QTest::qFail(qPrintable(lines.join(QLatin1Char('|'))), __FILE__, __LINE__);
            return {};
        }
        lines.removeLast();
        lines.removeFirst();
        return lines;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_editor;
    QString m_log;
};

QTEST_GUILESS_MAIN(TestEditorOnWindows)
#include "TestEditorOnWindows.moc"
