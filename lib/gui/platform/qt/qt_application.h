#pragma once

// The process's one Qt application object. Fonts, clipboard and windows all need it; whoever
// comes first creates it, on the main thread.

namespace gui {

void ensure_qt_application();

}  // namespace gui
