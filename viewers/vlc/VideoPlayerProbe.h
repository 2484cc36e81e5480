// Whether the video player library can start on this machine.
#pragma once

namespace tamvik {

// Starts the check on a thread of its own, so that libVLC's start-up (it reads its plugin
// folder) runs while the program builds its windows. Calling it again does nothing.
void startVideoPlayerProbe();

// Starts and releases a libVLC instance once (or waits for the check started above); the
// answer is cached.
bool videoPlayerAvailable();

} // namespace tamvik
