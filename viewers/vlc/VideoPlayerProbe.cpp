#include "VideoPlayerProbe.h"

#include <vlc/vlc.h>

namespace tamvik {

bool videoPlayerAvailable() {
    static const bool available = [] {
        const char* args[] = {"--intf=dummy", "--no-video-title-show", "--quiet"};
        libvlc_instance_t* vlc = libvlc_new(3, args);
        if (!vlc)
            return false;
        libvlc_release(vlc);
        return true;
    }();
    return available;
}

} // namespace tamvik
