/*
 * Offers today or a fixed date, passed in and out as text in which empty stands for today. The
 * widgets themselves hold the choice: setDate() fills them before the dialog is shown, and date()
 * reads them back. Cancel doesn't restore them, so setDate() is needed before each new showing.
 */
#include "StampDateDialog.h"

#include "gui/widgets/DialogSetup.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

namespace korvel {

namespace {
// Shared by parsing, display and output, so a date survives the round trip; the case matters, as
// "mm" would mean minutes.
constexpr const char *kIsoDate = "yyyy-MM-dd";
}

StampDateDialog::StampDateDialog(QWidget *parent)
    : QDialog(parent)
    , m_today(new QRadioButton(QStringLiteral("&Today"), this))
    , m_picked(new QRadioButton(QStringLiteral("On this &date:"), this))
    , m_date(new QDateEdit(this))
{
    setUpDialog(this, "StampDateDialog", "Stamp date");
    m_today->setObjectName(QStringLiteral("RadioToday"));
    m_picked->setObjectName(QStringLiteral("RadioPicked"));
    m_date->setObjectName(QStringLiteral("DateEdit"));
    m_date->setDisplayFormat(QString::fromLatin1(kIsoDate));
    m_date->setCalendarPopup(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QGridLayout(this);
    layout->addWidget(m_today, 0, 0, 1, 2);
    layout->addWidget(m_picked, 1, 0);
    layout->addWidget(m_date, 1, 1);
    layout->addWidget(buttons, 2, 0, 1, 2);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(m_picked, &QRadioButton::toggled, m_date, &QDateEdit::setEnabled);
    // Picking a date in the box means that date.
    connect(m_date, &QDateEdit::dateChanged, this, [this] { m_picked->setChecked(true); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void StampDateDialog::setDate(const std::string &picked, const std::string &today)
{
    const QDate shown =
        QDate::fromString(QString::fromStdString(picked.empty() ? today : picked), QString::fromLatin1(kIsoDate));
    // Text that is no real date, such as "2024-02-30", falls back to the current date.
    m_date->setDate(shown.isValid() ? shown : QDate::currentDate());
    // Setting the box's date checked "On this date": the choice is set after it.
    (picked.empty() ? m_today : m_picked)->setChecked(true);
    // Needed besides the toggled() connection, which stays silent when m_picked was already
    // unchecked and would leave the box enabled.
    m_date->setEnabled(!picked.empty());
}

std::string StampDateDialog::date() const
{
    // With neither button checked, before any setDate(), this also gives the empty text.
    return m_picked->isChecked() ? m_date->date().toString(QString::fromLatin1(kIsoDate)).toStdString() : std::string();
}

void StampDateDialog::showEvent(QShowEvent *event)
{
    centreOnOwner(this);
    QDialog::showEvent(event);
    (m_today->isChecked() ? static_cast<QWidget *>(m_today) : m_date)->setFocus();
}

} // namespace korvel
