#pragma once

#include <QIcon>

namespace korvel {

// The small pictures of the buttons and lists, drawn by the program itself so that showing a window
// loads no icon theme and no image plugin.
enum class Picture { Messages, Slot, Edit, Options, About, Exit, Stamp, Save, Folder, OpenFolder, Drive };

QIcon picture(Picture which);

} // namespace korvel
