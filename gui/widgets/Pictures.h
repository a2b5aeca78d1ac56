#pragma once

#include <QIcon>
#include <QStyle>

namespace korvel {

// The small pictures of the buttons and lists, drawn by the program itself so that showing a window
// loads no icon theme and no image plugin.
enum class Picture { Messages, Slot, Edit, Options, About, Exit, Stamp, Save, Folder, OpenFolder, Drive };

QIcon picture(Picture which);

// One of the style's standard pictures (OK, Cancel, Save, ...), looked up only when it is first drawn.
// The lookup searches the icon theme's folders, which takes long enough to be felt: a dialog made
// before it is shown leaves it for its first showing. The picture counts as present from the start.
QIcon stylePicture(QStyle::StandardPixmap which);

// KoRvel's own icon: a red panel with a patch sheet and a blue "K" seal stamped on it. It is drawn
// at whatever size is asked for, only when a window system asks; share/icons/korvel.svg is the same
// drawing for the desktop entry.
QIcon programIcon();

} // namespace korvel
