#pragma once

#include "core/io/TextFile.h"

#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;

namespace korvel {

// Under a message's lines: a line naming the fields a message may hold, and a preview of what
// Stamp appends with the lines as they stand, their fields filled in for a patch on the stamp's
// date. Without a patch, {patch} takes an example name, which the heading says. It takes no focus
// and no typing; whatever the lines or the patch, it shows a text and raises nothing.
class StampPreview final : public QWidget {
    Q_OBJECT

public:
    // The name {patch} takes when no patch is chosen.
    static constexpr const char *kExampleName = "Example";

    explicit StampPreview(QWidget *parent = nullptr);

    // The patch the preview is for (a path, or empty for none) and where its stamp's date comes
    // from ("YYYY-MM-DD"; a date that cannot be had raises, and the preview then says why).
    void setContext(std::string patchPath, std::function<std::string()> stampDate);
    // Shows what the lines would stamp; `shown` false says that no message is shown.
    void showLines(const LineList &lines, bool shown = true);
    // The heading over the preview, whole (on screen it may be cut to the width).
    QString headingText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static void setLineText(QLabel *label, const QString &text);

    QLabel *m_fields;
    QLabel *m_heading;
    QPlainTextEdit *m_stamp;
    std::string m_patch;
    std::function<std::string()> m_date;
};

} // namespace korvel
