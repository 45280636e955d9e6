#pragma once
// Settings that must be in place before any part of SDL starts.

namespace vcl {

// Idempotent; called before each SDL subsystem starts. SDL installs no signal handlers of its own
// (the application takes SIGTERM and SIGINT itself), and the sound back end's library prints none
// of its own error lines: the program reports a missing device in one line of its own.
void PrepareSdl();

}  // namespace vcl
