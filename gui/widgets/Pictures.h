#pragma once

#include <QIcon>

namespace korvel {

// The small pictures of the buttons and lists, drawn by the program itself so that showing a window
// loads no icon theme and no image plugin. Each is drawn when it is shown, at the size and pixel ratio
// of the screen it is shown on, and in colours that stand out from the palette's window colour of
// that moment, so that none vanishes on a dark palette.
enum class Picture {
    Messages,
    Slot,
    Edit,
    Options,
    About,
    Exit,
    Stamp,
    Save,
    Folder,
    OpenFolder,
    Drive,
    // The dialogs' buttons.
    Ok,
    Cancel,
    New,
    Rename,
    Remove
};

QIcon picture(Picture which);

// KoRvel's own icon: a red panel with a patch sheet and a blue "K" seal stamped on it. It is drawn
// at whatever size is asked for, only when a window system asks; share/icons/korvel.svg is the same
// drawing for the desktop entry.
QIcon programIcon();

} // namespace korvel
