#include "MessageBoxes.h"

#include "DialogSetup.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace korvel {

namespace {

std::function<SaveAnswer(const QString &)> &saveAnswerer()
{
    static std::function<SaveAnswer(const QString &)> current;
    return current;
}

std::function<bool(const QString &)> &goOnAnswerer()
{
    static std::function<bool(const QString &)> current;
    return current;
}

// Qt sizes a message box to its text only as it shows, after placing it: it is placed again then.
class CentredMessageBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        centreOnOwner(this);
    }
};

} // namespace

std::unique_ptr<QMessageBox> messageBox(
    QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons, QWidget *parent)
{
    return std::make_unique<CentredMessageBox>(icon, programName(), text, buttons, parent);
}

void showReasons(QMessageBox &box, const QStringList &reasons)
{
    constexpr qsizetype kShown = 10;
    if (reasons.isEmpty())
        return;
    QStringList shown = reasons.mid(0, kShown);
    if (reasons.size() > kShown)
        shown << QStringLiteral("… and %1 more (see the details)").arg(reasons.size() - kShown);
    for (QString &line : shown)
        line = line.toHtmlEscaped();
    const QString text = box.text();
    box.setTextFormat(Qt::RichText);
    box.setText(text.toHtmlEscaped());
    box.setInformativeText(
        QStringLiteral("<p style=\"white-space:pre\">") + shown.join(QStringLiteral("<br>")) + QStringLiteral("</p>"));
    if (reasons.size() > kShown)
        box.setDetailedText(reasons.join(QLatin1Char('\n')));
}

QString programName()
{
    return QStringLiteral("KoRvel");
}

std::unique_ptr<QMessageBox> saveQuestionBox(QWidget *parent, const QString &question)
{
    auto box = messageBox(
        QMessageBox::Question, question, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box->setObjectName(QStringLiteral("SaveQuestion"));
    // The platform's captions carry no access keys; these do, so that the keyboard answers at once.
    box->button(QMessageBox::Save)->setText(QStringLiteral("&Save"));
    box->button(QMessageBox::Discard)->setText(QStringLiteral("&Discard"));
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
    box->setDefaultButton(QMessageBox::Save);
    box->setEscapeButton(QMessageBox::Cancel);
    return box;
}

SaveAnswer askToSave(QWidget *parent, const QString &question)
{
    if (saveAnswerer())
        return saveAnswerer()(question);
    const auto box = saveQuestionBox(parent, question);
    switch (box->exec()) {
    case QMessageBox::Save: return SaveAnswer::Save;
    case QMessageBox::Discard: return SaveAnswer::Discard;
    default: return SaveAnswer::Cancel;
    }
}

bool askToGoOn(QWidget *parent, const QString &question, const QString &goOn)
{
    if (goOnAnswerer())
        return goOnAnswerer()(question);
    const auto box = messageBox(QMessageBox::Question, question, QMessageBox::Cancel, parent);
    box->setObjectName(QStringLiteral("GoOnQuestion"));
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
    QPushButton *go = box->addButton(goOn, QMessageBox::AcceptRole);
    box->setDefaultButton(go);
    box->setEscapeButton(QMessageBox::Cancel);
    box->exec();
    return box->clickedButton() == go;
}

void setSaveAnswererForTesting(std::function<SaveAnswer(const QString &question)> newAnswerer)
{
    saveAnswerer() = std::move(newAnswerer);
}

void setGoOnAnswererForTesting(std::function<bool(const QString &question)> newAnswerer)
{
    goOnAnswerer() = std::move(newAnswerer);
}

} // namespace korvel
