#pragma once

#include <QPointer>

#include <string>

class QWidget;

namespace korvel {

class EditorHandOff;
class MainMenu;
class TFormClaviaParams;

// The window's side of handing a patch to the Nord Modular Editor: it shows what EditorHandOff
// answers. A failure that another program mends says why and opens Options ("Modular editor
// settings"); a missing Wine says to install it; a start through Wine is noticed in the menu bar.
// The program's path is the window's (`modularExe`), which Options changes.
class EditorLauncher final {
public:
    EditorLauncher(QWidget *window, std::string &modularExe, MainMenu &menu);

    // Whether the program is set and found; otherwise says which and opens Options. An editor chosen
    // there just now counts: the patch then goes to it at once, as the user asked.
    bool found();
    // Starts the editor with `patch` through the send button `slot`, or on its own when `patch` is
    // empty, and shows what became of it.
    void start(int slot, const std::string &patch);
    // Options: the dialog that sets the program, shown modally; OK keeps what it holds.
    void selectEditor();
    TFormClaviaParams *dialog();

private:
    void notStarted(const EditorHandOff &handOff);

    QWidget *m_window;
    std::string *m_modularExe;
    MainMenu *m_menu;
    QPointer<TFormClaviaParams> m_dialog;
};

} // namespace korvel
