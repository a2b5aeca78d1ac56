#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace korvel {

// The name that titles KoRvel's message boxes.
QString programName();

// A message box titled with the program's name, opened in the middle of the window it belongs to,
// and never wider than that window (the outermost of its owners) or the screen.
std::unique_ptr<QMessageBox> messageBox(
    QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons, QWidget *parent);

// Shows under the box's text what went wrong, one thing a line ("path: why"): the first few, each
// wrapping inside the box, a path too wide for it shortened by folders left out in its middle, a very
// long why shortened in its middle, any other word too wide in its; all of them whole in the details
// when any is not shown whole.
void showReasons(QMessageBox &box, const QStringList &reasons);

// The three ways out of a question about unsaved work.
enum class SaveAnswer { Save, Discard, Cancel };

// Asks whether to save unsaved work before it would be dropped, with Save, Discard and Cancel;
// closing the box is Cancel. `question` names the work ("Save the notes of a.pch?").
SaveAnswer askToSave(QWidget *parent, const QString &question);

// The box askToSave() shows, not yet shown: "&Save" (the default), "&Discard" and "&Cancel" (also Esc),
// each with its Alt+letter.
std::unique_ptr<QMessageBox> saveQuestionBox(QWidget *parent, const QString &question);

// Asks before an action that the user asked for and that cannot be undone, or that keeps something
// doubtful: `goOn` is the caption of the button that goes on ("&Remove"), which is the default; the
// other is "&Cancel", which Esc and the close box give too. True when the user chose to go on.
bool askToGoOn(QWidget *parent, const QString &question, const QString &goOn);

// Tests answer the questions themselves: the function gets each question instead of the user. An
// empty function brings back the message box.
void setSaveAnswererForTesting(std::function<SaveAnswer(const QString &question)> answerer);
void setGoOnAnswererForTesting(std::function<bool(const QString &question)> answerer);

} // namespace korvel
