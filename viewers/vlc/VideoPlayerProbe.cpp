/*
 * Checks once, on its own thread, whether a libVLC instance can be created, and keeps the answer
 * in a shared future.
 */
#include "VideoPlayerProbe.h"

#include <future>
#include <mutex>

#include <vlc/vlc.h>

namespace tamvik {

namespace {

bool probe() {
    const char* args[] = {"--intf=dummy", "--no-video-title-show", "--quiet"};
    libvlc_instance_t* vlc = libvlc_new(3, args);
    if (!vlc)
        return false;
    libvlc_release(vlc);
    return true;
}

std::once_flag started;
std::shared_future<bool> answer;

} // namespace

void startVideoPlayerProbe() {
    std::call_once(started, [] { answer = std::async(std::launch::async, probe).share(); });
}

bool videoPlayerAvailable() {
    startVideoPlayerProbe();
    // get blocks until the probe thread is done, then gives the same answer on every call.
    return answer.get();
}

} // namespace tamvik
