#pragma once

// Feeds a streaming manager as the recording engine's tap would: BGRA
// programme frames at 30 per second with their capture times, and the
// primary input's mono sound in 1,600-frame buffers, paced in real time so
// the client's queue sees what a live source gives it.

#include "platform/media/AudioBuffer.h"
#include "platform/media/VideoFrame.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>

#include <cmath>
#include <cstdint>
#include <vector>

namespace corvallet::test {

inline VideoFrame testCard(int width, int height, int index)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, width, height);
    for (int row = 0; row < height; ++row) {
        std::uint8_t* line = frame.mutableData(0) + row * frame.bytesPerLine(0);
        for (int column = 0; column < width; ++column) {
            line[column * 4 + 0] = std::uint8_t((column + index * 4) & 0xff);
            line[column * 4 + 1] = std::uint8_t(row & 0xff);
            line[column * 4 + 2] = std::uint8_t((index * 8) & 0xff);
            line[column * 4 + 3] = 0xff;
        }
    }
    return frame;
}

// Hands `frames` frames (and their sound) to `manager`, starting at frame
// `first`, spinning the event loop between them.
template <typename Manager>
void feedProgramme(Manager& manager, int first, int frames, int width = 320, int height = 180)
{
    QElapsedTimer clock;
    clock.start();
    for (int index = first; index < first + frames; ++index) {
        manager.appendVideoFrame(testCard(width, height, index), MediaTime{index, 30});
        std::vector<float> tone(1600);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.2f * float(std::sin(2 * M_PI * 440 * double(index * 1600 + int(i)) / 48'000));
        manager.appendAudio(AudioBuffer::mono(tone, 48'000));
        const qint64 due = qint64(index - first + 1) * 1000 / 30;
        while (clock.elapsed() < due)
            processEvents(1);
    }
}

}  // namespace corvallet::test
