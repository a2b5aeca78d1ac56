#pragma once

#include "gui/widgets/FileListBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPalette>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>

// Helpers of the widget tests.
namespace testsupport {

// A dark palette, as a desktop's dark colour scheme gives it.
inline QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2a, 0x2e, 0x32));
    dark.setColor(QPalette::WindowText, QColor(0xfc, 0xfc, 0xfc));
    dark.setColor(QPalette::Base, QColor(0x1b, 0x1e, 0x20));
    dark.setColor(QPalette::Text, QColor(0xfc, 0xfc, 0xfc));
    dark.setColor(QPalette::Button, QColor(0x31, 0x36, 0x3b));
    dark.setColor(QPalette::ButtonText, QColor(0xfc, 0xfc, 0xfc));
    return dark;
}

// What a message box tells under its text (its informative text), as plain text: one thing a line,
// read as the user reads it.
inline QString shownReasons(const QMessageBox *box)
{
    QString text = QTextDocumentFragment::fromHtml(box->informativeText()).toPlainText();
    text.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'))
        .replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
    return text;
}

// A window's caption as the window system shows it: Qt's "[*]" turned into "*" while the window holds
// unsaved work and dropped otherwise.
inline QString shownCaption(QWidget *window)
{
    window->winId(); // a window not shown yet gets its system window, which holds the caption shown
    return window->windowHandle()->title();
}

// Clicks a file of the list as the user does, with the keyboard modifiers given; false when the list
// does not hold it.
inline bool clickFileItem(
    korvel::FileListBox *list, const std::string &name, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const auto &names = list->fileNames();
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end())
        return false;
    const QModelIndex index = list->model()->index(int(it - names.begin()), 0);
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualRect(index).center());
    return true;
}

// A window's control found by its object name, as a user finds it by what it shows; the test stops
// when the window has no such control.
template<class T> T *child(const QObject *window, const char *name)
{
    T *found = window ? window->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    if (!found)
        qFatal("no %s named %s", T::staticMetaObject.className(), name);
    return found;
}

template<class T, class W> T *child(const std::unique_ptr<W> &window, const char *name)
{
    return child<T>(window.get(), name);
}

// Does `trigger` and acts on the first modal widget of type T (a dialog, a message box) that comes
// up, at once or later (after work on another thread, say); returns once it has been acted on.
template<class T> void answerModal(const std::function<void()> &trigger, const std::function<void(T *)> &act)
{
    bool answered = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *modal = qobject_cast<T *>(QApplication::activeModalWidget());
        if (answered || !modal)
            return;
        answered = true;
        act(modal);
    });
    poll.start();
    trigger();
    [&] { QTRY_VERIFY_WITH_TIMEOUT(answered, 20000); }();
}

// Does `trigger` and acts on the first message box that comes up modally, at once or later (after
// work on another thread, say); returns its text once it has been acted on.
inline QString answerMessageBox(const std::function<void()> &trigger, const std::function<void(QMessageBox *)> &act)
{
    QString text;
    answerModal<QMessageBox>(trigger, [&](QMessageBox *box) {
        text = box->text();
        act(box);
    });
    return text;
}

// Clicks the box's button of that text (without its "&"), or closes the box when it has none.
inline void clickButton(QMessageBox *box, const QString &button)
{
    for (QAbstractButton *candidate : box->buttons()) {
        if (candidate->text().remove('&') == button) {
            candidate->click();
            return;
        }
    }
    box->reject();
}

} // namespace testsupport
