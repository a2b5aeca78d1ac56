#include "MessageBoxes.h"

#include <QMessageBox>

namespace korvel {

namespace {

std::function<SaveAnswer(const QString &)> &answerer()
{
    static std::function<SaveAnswer(const QString &)> current;
    return current;
}

} // namespace

QString programName()
{
    return QStringLiteral("KoRvel");
}

SaveAnswer askToSave(QWidget *parent, const QString &question)
{
    if (answerer())
        return answerer()(question);
    QMessageBox box(QMessageBox::Question, programName(), question,
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save: return SaveAnswer::Save;
    case QMessageBox::Discard: return SaveAnswer::Discard;
    default: return SaveAnswer::Cancel;
    }
}

void setSaveAnswererForTesting(std::function<SaveAnswer(const QString &question)> newAnswerer)
{
    answerer() = std::move(newAnswerer);
}

} // namespace korvel
