#include "StampPreview.h"

#include "core/io/InOutError.h"
#include "core/stamp/MessageTemplate.h"
#include "gui/widgets/EditorLines.h"
#include "gui/widgets/TextConversion.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace korvel {

namespace {

// The preview box is as tall as this many lines; a longer stamp scrolls.
constexpr int kPreviewLines = 4;

} // namespace

StampPreview::StampPreview(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("StampPreview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(3);
    m_fields = new QLabel(this);
    m_fields->setObjectName(QStringLiteral("LabelFields"));
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("LabelPreview"));
    // The fields line says what no other place says: at a large font or in a narrow dialog it
    // wraps, never losing a field, and the dialog keeps room for the lines it takes.
    m_fields->setWordWrap(true);
    m_fields->setText(QStringLiteral("Fields: {year} the year, {date} the date, {patch} the patch's name"));
    m_fields->installEventFilter(this);
    // The heading stays one line whatever the dialog's width, cut with "…" where it must be (a long
    // patch name); the whole text is its tip.
    m_heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_heading->installEventFilter(this);
    m_stamp = new QPlainTextEdit(this);
    m_stamp->setObjectName(QStringLiteral("MemoPreview"));
    m_stamp->setReadOnly(true);
    m_stamp->setFocusPolicy(Qt::NoFocus);
    m_stamp->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_stamp->setFixedHeight(std::max(m_stamp->minimumSizeHint().height(),
        m_stamp->fontMetrics().lineSpacing() * kPreviewLines + 2 * (m_stamp->frameWidth() + 4)));
    // What the box shows is no text to edit: it takes the window's background.
    m_stamp->setBackgroundRole(QPalette::Window);
    m_stamp->viewport()->setBackgroundRole(QPalette::Window);
    layout->addWidget(m_fields);
    layout->addWidget(m_heading);
    layout->addWidget(m_stamp);
    m_date = [] { return stampDateTodayOrLocal(); };
    showLines({}, false);
}

QString StampPreview::headingText() const
{
    return m_heading->toolTip();
}

void StampPreview::setLineText(QLabel *label, const QString &text)
{
    label->setToolTip(text);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(label->width(), 1)));
}

bool StampPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == m_fields)
            m_fields->setMinimumHeight(m_fields->heightForWidth(m_fields->width()));
        else if (watched == m_heading)
            setLineText(m_heading, m_heading->toolTip());
    }
    return QWidget::eventFilter(watched, event);
}

void StampPreview::setContext(std::string patchPath, std::function<std::string()> stampDate)
{
    m_patch = std::move(patchPath);
    m_date = std::move(stampDate);
}

void StampPreview::showLines(const LineList &lines, bool shown)
{
    const QString name = m_patch.empty() ? QStringLiteral("%1.pch").arg(QLatin1String(kExampleName))
                                         : QFileInfo(fromPath(m_patch)).fileName();
    // A preview never fails loudly: what keeps it from filling the fields is its text instead.
    try {
        const std::string date = m_date();
        const MessageTemplate message(lines);
        const StampFields fields =
            stampFieldsFor(message, m_patch.empty() ? std::string(kExampleName) + ".pch" : m_patch, date);
        const QString on = QString::fromStdString(date);
        if (!shown)
            setLineText(m_heading, QStringLiteral("No message is shown: Stamp appends nothing."));
        else if (message.empty())
            setLineText(m_heading, QStringLiteral("The message has no lines: Stamp appends nothing."));
        else if (m_patch.empty() && message.usesPatchName())
            setLineText(m_heading, QStringLiteral("No patch is chosen; to %1, dated %2, Stamp appends:").arg(name, on));
        else
            setLineText(m_heading, QStringLiteral("Stamp appends to %1, dated %2:").arg(name, on));
        m_stamp->setPlainText(editorText(message.fill(fields)));
    } catch (const std::exception &error) {
        setLineText(m_heading, QString::fromUtf8(error.what()));
        m_stamp->clear();
    }
}

} // namespace korvel
