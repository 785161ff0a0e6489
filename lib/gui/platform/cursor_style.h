#pragma once

namespace gui {

// The pointer shapes elements ask for over their hitboxes.
enum class CursorStyle {
    Arrow,
    IBeam,
    PointingHand,
    Crosshair,
    ClosedHand,
    OpenHand,
    ResizeLeftRight,
    ResizeUpDown,
    ResizeColumn,
    ResizeRow,
    OperationNotAllowed,
    DragCopy,
    None,  // hidden
};

}  // namespace gui
