#pragma once

#include "foundation/Expected.h"

#include <QString>

extern "C" {
#include <libavutil/rational.h>
}

#include <memory>

struct AVFrame;

namespace corvallet {

// A generated picture ("testsrc2=size=1920x1080:rate=30,realtime") read
// straight from FFmpeg's filter graph. libavdevice's lavfi input copies each
// frame into a packet of its own; a 1080p picture's packet is past the
// heap's threshold for a mapping of its own, so each one cost the reader a
// fresh mapping and a page fault per 4 KiB of it (a fifth of a processor at
// 4K and 30 frames a second). Frames from the graph's sink come out of its
// buffer pool and are used again.
//
// libavfilter is loaded with libavdevice, when the first capture input
// opens; its functions are looked up here, not linked.
class GeneratedPictureGraph {
public:
    // Makes and configures the graph; why it cannot, otherwise.
    static Expected<std::unique_ptr<GeneratedPictureGraph>> open(const QString& description);
    ~GeneratedPictureGraph();
    GeneratedPictureGraph(const GeneratedPictureGraph&) = delete;
    GeneratedPictureGraph& operator=(const GeneratedPictureGraph&) = delete;

    // The next picture into `frame` (0), AVERROR(EAGAIN) when none is ready,
    // another negative FFmpeg error once the graph has ended or failed. A
    // "realtime" filter in the graph holds the call until the picture is due.
    int read(AVFrame* frame);
    // The time base of the pictures' pts, and their rate (0/1 when unknown).
    AVRational timeBase() const;
    AVRational frameRate() const;

private:
    struct Graph;
    explicit GeneratedPictureGraph(std::unique_ptr<Graph> graph);
    std::unique_ptr<Graph> m_graph;
};

}  // namespace corvallet
