#pragma once
// Which edge or corner of the frameless window a pointer position is on,
// for resizing the window from its edges.

namespace quill {

enum class WindowEdge { Inside, North, South, East, West, NorthWest, NorthEast, SouthWest, SouthEast };

// `x`, `y` are relative to the window's top-left corner; `border` is the
// width of the grip along each edge. Corners get a grip twice as long.
WindowEdge window_edge_at(double x, double y, int width, int height, int border);

}  // namespace quill
