// Whether the video player library can start on this machine.
#pragma once

namespace tamvik {

// Starts and releases a libVLC instance once; the answer is cached.
bool videoPlayerAvailable();

} // namespace tamvik
