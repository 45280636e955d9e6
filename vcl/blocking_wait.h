#pragma once
// Blocking waits: a handler that holds the GUI thread (a message waiting for a button, a screen
// effect, a shake, an animation, the ending) waits here. No message is dispatched while it waits:
// no timer ticks, no key or mouse handler runs. What was drawn meanwhile is shown at once (the
// repaints waiting for any window are carried out each round), and the thread sleeps about 1 ms a
// round on the clock service, so it never spins a core and runs in virtual time under tests.
//
// The key and mouse messages the window system queued while the thread was held are dropped when
// the event loop next runs: the press that ended a wait served that wait and acts on nothing else.
#include <cstdint>
#include <functional>

namespace vcl {

// Carries out the repaints waiting for every window, at once (dispatches nothing else).
void FlushRepaints();

// Shows what was drawn, then holds the thread for ms milliseconds.
void HoldFor(std::uint32_t ms);

// Rounds of about 1 ms (repaints shown, then a sleep) until done() holds, which is tested first
// and once a round. With a timeout of 0 or more it gives up after that many milliseconds; it also
// gives up when a termination signal is waiting (the event loop then ends the program).
// Returns whether done() held.
bool WaitUntil(const std::function<bool()>& done, std::int64_t timeout_ms = -1);

// The input drop after a wait (also for tests): whether queued key and mouse messages are being
// dropped now, and the drop's start. The drop ends when the event loop has nothing left to do.
bool DroppingQueuedInput();
void DropQueuedInput();

}  // namespace vcl
