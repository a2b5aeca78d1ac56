#pragma once

#include <QSize>

namespace korvel {

// The size of the primary display in device-independent pixels, read anew at every call.
QSize screenSize();

// Tests stand in a display of their own; an empty size brings back the real one.
void setScreenSizeForTesting(const QSize &size);

} // namespace korvel
