#pragma once

#include "core/config/ConfigFile.h"
#include "core/io/TextFile.h"
#include "gui/widgets/ErrorGuard.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// A window test's own world: a fresh folder that is the current directory and the home folder (where
// a window with no stored folder starts browsing), the window's
// configuration file in its "config" folder (written when a window goes), and errors collected
// instead of shown in a box. When it goes, all of that is put back as it was, and the writer's
// test seam is taken away; any window must be gone before.
class WindowTestFolder final {
public:
    WindowTestFolder()
        : m_startDir(QDir::currentPath())
        , m_home(qgetenv("HOME"))
    {
        m_path = QDir(m_dir.path()).canonicalPath();
        m_valid = m_dir.isValid() && QDir(m_path).mkdir("config") && QDir::setCurrent(m_path);
        qputenv("HOME", QFile::encodeName(m_path));
        korvel::setIniFileNameForTesting((m_path + "/config/korvel.INI").toStdString());
        korvel::setErrorReporter([this](const std::string &message) { m_errors << QString::fromStdString(message); });
    }

    ~WindowTestFolder()
    {
        korvel::TextWriter::setWriteFunctionForTesting({});
        korvel::setErrorReporter({});
        korvel::setIniFileNameForTesting({});
        QDir::setCurrent(m_startDir);
        qputenv("HOME", m_home);
    }

    WindowTestFolder(const WindowTestFolder &) = delete;
    WindowTestFolder &operator=(const WindowTestFolder &) = delete;

    bool isValid() const { return m_valid; }
    // The folder's canonical path, as the window's browser shows it.
    const QString &path() const { return m_path; }
    // The messages of the errors reported so far.
    QStringList &errors() { return m_errors; }

private:
    QString m_startDir;
    QByteArray m_home;
    QTemporaryDir m_dir;
    QString m_path;
    bool m_valid = false;
    QStringList m_errors;
};

} // namespace testsupport
