/*
 * Sorts a pointer position into one of eight resize grips or the inside of the window; corners are
 * tested before plain edges because their grips overlap.
 */
#include "window_edges.h"

namespace quill {

WindowEdge window_edge_at(double x, double y, int width, int height, int border) {
  // Positions run from 0 up to but not including width and height; a border of 0 or less leaves no
  // grips.
  if (x < 0 || y < 0 || x >= width || y >= height || border <= 0) return WindowEdge::Inside;
  const int corner = border * 2;
  const bool left = x < border, right = x >= width - border;
  const bool top = y < border, bottom = y >= height - border;
  const bool near_left = x < corner, near_right = x >= width - corner;
  const bool near_top = y < corner, near_bottom = y >= height - corner;
  // With a border of 5, (8, 2) is NorthWest because 8 < 10, while (12, 2) falls through to North.
  if ((top && near_left) || (left && near_top)) return WindowEdge::NorthWest;
  if ((top && near_right) || (right && near_top)) return WindowEdge::NorthEast;
  if ((bottom && near_left) || (left && near_bottom)) return WindowEdge::SouthWest;
  if ((bottom && near_right) || (right && near_bottom)) return WindowEdge::SouthEast;
  if (top) return WindowEdge::North;
  if (bottom) return WindowEdge::South;
  if (left) return WindowEdge::West;
  if (right) return WindowEdge::East;
  return WindowEdge::Inside;
}

}  // namespace quill
