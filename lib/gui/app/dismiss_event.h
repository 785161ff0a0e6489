#pragma once

// The one event every dismissable view (popup, menu, dialog, overlay) emits when it wants to go
// away; whoever hosts it subscribes to this type.

namespace gui {

struct DismissEvent {};

}  // namespace gui
