#include "DialogSetup.h"

#include "BevelPanel.h"

#include <QDialog>
#include <QFont>

namespace korvel {

void setUpDialog(QDialog *dialog, const char *objectName, const char *title, QSize clientSize, DialogSize size)
{
    dialog->setObjectName(QString::fromLatin1(objectName));
    dialog->setWindowTitle(QString::fromLatin1(title));
    dialog->setModal(true);
    QFont designFont = dialog->font();
    designFont.setPointSize(8);
    dialog->setFont(designFont);
    if (size == DialogSize::Fixed)
        dialog->setFixedSize(clientSize);
    else
        dialog->resize(clientSize);
}

BevelPanel *addButtonBar(QWidget *dialog)
{
    auto *bar = new BevelPanel(dialog);
    bar->setObjectName(QStringLiteral("Panel1"));
    bar->setBevelOuter(BevelPanel::Bevel::Lowered);
    return bar;
}

} // namespace korvel
