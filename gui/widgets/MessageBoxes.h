#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace korvel {

// The name that titles KoRvel's message boxes.
QString programName();

// The three ways out of a question about unsaved work.
enum class SaveAnswer { Save, Discard, Cancel };

// Asks whether to save unsaved work before it would be dropped, with Save, Discard and Cancel;
// closing the box is Cancel. `question` names the work ("Save the notes of a.pch?").
SaveAnswer askToSave(QWidget *parent, const QString &question);

// Tests answer the question themselves: the function gets each question instead of the user. An
// empty function brings back the message box.
void setSaveAnswererForTesting(std::function<SaveAnswer(const QString &question)> answerer);

} // namespace korvel
