#pragma once
// The message window's layout and the text of numbers in messages.
#include <cstdint>

#include "game/state.h"

namespace tuvane {

constexpr int32_t kMessageColumns = 18;  // cells a line
constexpr int32_t kCellWidth = 26;
constexpr int32_t kLinePitch = 28;       // map events and type_message
constexpr int32_t kItemLinePitch = 27;   // event text of item events

// The decimal text of n (with its sign) for a message, kept on the two-byte grid: a text of odd
// length gets one half-width blank in front (7 -> " 7", 10 -> "10", -5 -> "-5").
bytes message_number(int32_t n);

}  // namespace tuvane
