// List boxes: scrolling.
#include <algorithm>

#include "vcl/controls.h"

namespace vcl {

void TListBox::SetTopIndex(int index) {
  // With no items the upper bound is 0 rather than -1, as std::clamp requires.
  const int top = std::clamp(index, 0, std::max(0, items_.Count() - 1));
  if (top == top_index_) return;
  top_index_ = top;
  Invalidate();
}

}  // namespace vcl
