#pragma once
// The texts built into the viewer: the book's sixteen pages and the restorers' note beside them.
#include "vcl/types.h"

namespace quenor {

inline constexpr int kPageCount = 16;

// The CP932 text of page n (1 to 16); empty for any other number.
const vcl::AnsiString& page_text(int n);

// The note of the book's restorers and its sources (the caption of Label3), CP932.
const vcl::AnsiString& restorers_note();

}  // namespace quenor
