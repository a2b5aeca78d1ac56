#include "TestSupport.h"

#include "patch/PatchFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace testsupport {

std::string readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable: " + path.toStdString() + ">";
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void writeBytes(const QString &path, const std::string &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string crlf(const std::vector<std::string> &lines)
{
    std::string text;
    for (const auto &line : lines)
        text += line + "\r\n";
    return text;
}

QStringList temporaryFiles(const QString &folder)
{
    QStringList found;
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (korvel::isTemporaryFileName(QFile::encodeName(name).toStdString()))
            found << name;
    }
    return found;
}

QString realPatchesDir()
{
    const QString dir = QStringLiteral(KORVEL_SHARED_DIR "/fixtures/real-patches");
    return QFileInfo(dir).isDir() ? QDir(dir).absolutePath() : QString();
}

QString stampBinary()
{
    return QStringLiteral(KORVEL_STAMP_BIN);
}

RunResult run(const QString &program, const QStringList &args, const std::string &input,
              const QString &workingDirectory)
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, args);
    RunResult result;
    if (!process.waitForStarted(30000))
        return result;
    process.write(input.data(), static_cast<qint64>(input.size()));
    process.closeWriteChannel();
    process.waitForFinished(120000);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    result.out.assign(out.constData(), static_cast<std::size_t>(out.size()));
    result.err.assign(err.constData(), static_cast<std::size_t>(err.size()));
    return result;
}

} // namespace testsupport
