// The pictures a video player hands to the screen: two 32-bit RGB buffers, one written by
// the player's decoding thread, the other painted by the GUI thread. Thread-safe.
#pragma once

#include <QImage>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tamvik::video {

class VideoFrames {
public:
    struct Format {
        QSize size;
        int stride = 0;  // bytes per line
    };

    // GUI thread: the size in device pixels the pictures are shown at. The player decodes
    // to this size (keeping the aspect ratio, never larger than the source) so that
    // painting mostly copies.
    void setTargetSize(QSize devicePixels);

    // Player thread: the picture size for a source of the given (square-pixel) size;
    // allocates both buffers.
    Format configure(QSize source);
    // Player thread: the buffer to write the next picture into.
    uchar* backBuffer();
    // Player thread: the back buffer holds a finished picture; it becomes the one shown.
    // True when the GUI must be told (no notice pending already).
    bool publish();

    // GUI thread: calls paint with the latest picture; false (paint not called) when there
    // is none. The picture is valid only during the call.
    template <typename Paint>
    bool withFrame(Paint&& paint) {
        std::lock_guard lock(mutex_);
        pending_.store(false);
        if (!hasFrame_ || size_.isEmpty())
            return false;
        const QImage image(buffers_[front_].data(), size_.width(), size_.height(), stride_, QImage::Format_RGB32);
        paint(image);
        return true;
    }
    // GUI thread: forget the picture shown (a new video begins).
    void clear();
    // Pictures published so far.
    quint64 published() const { return published_.load(); }

    static QSize fit(QSize source, QSize target);

private:
    std::mutex mutex_;
    std::vector<uchar> buffers_[2];
    int front_ = 0;
    bool hasFrame_ = false;
    QSize size_;
    int stride_ = 0;
    QSize target_;
    std::atomic<bool> pending_{false};
    std::atomic<quint64> published_{0};
};

} // namespace tamvik::video
