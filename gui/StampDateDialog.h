#pragma once

#include <QDialog>

#include <string>

class QDateEdit;
class QRadioButton;

namespace korvel {

// "Stamp date": the date that a stamp's fields ({year}, {date}) take, today's (as the system or
// SOURCE_DATE_EPOCH gives it) or one the user picks. It ends with OK or Cancel.
class StampDateDialog final : public QDialog {
    Q_OBJECT

public:
    explicit StampDateDialog(QWidget *parent = nullptr);

    // Prepares the dialog: `picked` is the date chosen ("YYYY-MM-DD"), empty for today's; `today`
    // is what today's date is.
    void setDate(const std::string &picked, const std::string &today);
    // The date chosen after OK, "YYYY-MM-DD", or empty for today's.
    std::string date() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QRadioButton *m_today;
    QRadioButton *m_picked;
    QDateEdit *m_date;
};

} // namespace korvel
