/*
 * Double-buffers decoded pictures. The player thread writes the back buffer, publish swaps it to
 * the front, and withFrame paints the front under the same mutex. configure must run before
 * backBuffer, because it sizes both buffers.
 */
#include "VideoFrames.h"

#include <algorithm>

namespace tamvik::video {

void VideoFrames::setTargetSize(QSize devicePixels) {
    std::lock_guard lock(mutex_);
    target_ = devicePixels;
}

QSize VideoFrames::fit(QSize source, QSize target) {
    if (source.isEmpty())
        return {};
    if (target.isEmpty() || (target.width() >= source.width() && target.height() >= source.height()))
        return source;
    QSize s = source.scaled(target, Qt::KeepAspectRatio);
    // For example, source 1920x1080 with target 1001x1001 scales to 1001x563, then is cut to the
    // even 1000x562.
    return {std::max(2, s.width() & ~1), std::max(2, s.height() & ~1)};
}

VideoFrames::Format VideoFrames::configure(QSize source) {
    std::lock_guard lock(mutex_);
    size_ = fit(source, target_);
    // Lines are padded to a multiple of 32 bytes, so width 1001 (4004 bytes) gets stride 4032.
    stride_ = (size_.width() * 4 + 31) & ~31;
    const size_t bytes = static_cast<size_t>(stride_) * static_cast<size_t>(std::max(size_.height(), 0));
    for (auto& b : buffers_) {
        b.assign(bytes, 0);
        b.shrink_to_fit();
    }
    // The new buffers hold no picture yet, so nothing is painted until the next publish.
    hasFrame_ = false;
    return {size_, stride_};
}

uchar* VideoFrames::backBuffer() {
    std::lock_guard lock(mutex_);
    return buffers_[1 - front_].data();
}

bool VideoFrames::publish() {
    {
        std::lock_guard lock(mutex_);
        front_ = 1 - front_;
        hasFrame_ = true;
    }
    published_.fetch_add(1);
    // True only if no notice was pending. withFrame resets the flag, so several publishes between
    // paints give one notice.
    return !pending_.exchange(true);
}

void VideoFrames::clear() {
    std::lock_guard lock(mutex_);
    hasFrame_ = false;
}

} // namespace tamvik::video
