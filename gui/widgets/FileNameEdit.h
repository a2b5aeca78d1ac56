#pragma once

#include <QLineEdit>

#include <string>

namespace korvel {

// The one-line box that shows the file list's choice. Its text is the file system's bytes, shown with
// the platform's separators (backslashes on Windows) and typed back in the core's form; setting
// a different text announces the change at once (changed(), before the setter returns), and setting
// the text it already holds announces nothing. Read-only unless made editable.
class FileNameEdit final : public QLineEdit {
    Q_OBJECT

public:
    explicit FileNameEdit(QWidget *parent = nullptr);

    void setText(const std::string &text);
    std::string text() const { return m_text; }

signals:
    // After every change of the text, from code or typed by the user.
    void changed();

private:
    void typed(const QString &text);

    // Kept as bytes: a name that is not valid in the locale's encoding would not survive the way
    // through the displayed QString and back.
    std::string m_text;
};

} // namespace korvel
