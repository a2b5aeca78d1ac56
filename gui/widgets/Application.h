#pragma once

#include <QApplication>

namespace korvel {

// The application object. It reads no command-line arguments of its own, and it is the last net
// for errors: whatever a handler lets escape is shown in an error box and the program goes on.
class Application final : public QApplication {
    Q_OBJECT

public:
    // Only the program's own path is passed on: Qt reads none of the program's arguments.
    explicit Application(char *programPath);

    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace korvel
