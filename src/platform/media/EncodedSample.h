#pragma once

#include "platform/media/MediaFormatDescription.h"
#include "platform/media/MediaTime.h"

#include <memory>

struct AVPacket;

namespace corvallet {

// One compressed sample as stored in a file (a packet), with its timing and
// the format description of its track: what a pass-through reader output
// hands to a pass-through writer input.
class EncodedSample {
public:
    EncodedSample() = default;
    // Takes a new reference to `packet`; its times count in num/den seconds.
    static EncodedSample fromAVPacket(const AVPacket* packet, int timeBaseNum, int timeBaseDen,
                                      MediaFormatDescription description);
    // Takes `packet`'s reference over and leaves it blank: a counted
    // packet's bytes get no second reference. A packet without counted
    // bytes is copied as fromAVPacket would.
    static EncodedSample takingAVPacket(AVPacket* packet, int timeBaseNum, int timeBaseDen,
                                        MediaFormatDescription description);

    bool isNull() const { return m_d == nullptr; }
    // The same sample with its presentation and decode times moved by `by`
    // (counted exactly in the sample's time base, rounded to nearest when it
    // cannot be); the bytes are shared. Null for a null sample.
    EncodedSample shifted(MediaTime by) const;
    // The same sample lasting `duration` (in its own time base, rounded to
    // nearest, at least one unit): a cut that ends inside a packet of sound
    // ends the track there. Linear PCM keeps only the bytes of that
    // duration. Null for a null sample.
    EncodedSample withDuration(MediaTime duration) const;
    // The same sample shown from `at` (in its own time base, rounded to
    // nearest as a session's start is), its decode time kept: the picture
    // shown at a cut's start begins there. Null for a null sample.
    EncodedSample withPresentationTime(MediaTime at) const;
    // `frames` frames of silence in a signed or floating-point linear PCM
    // format, starting at `start`; null for other formats. Fills the sound
    // of a take that ends before its picture when takes are laid end to end
    // (a QuickTime PCM track has no gaps: its samples follow each other).
    static EncodedSample pcmSilence(const MediaFormatDescription& description, MediaTime start, std::int64_t frames);
    MediaTime presentationTime() const;
    MediaTime decodeTime() const;
    MediaTime duration() const;
    bool isKeyFrame() const;
    int size() const;
    const MediaFormatDescription& formatDescription() const;

    const AVPacket* avPacket() const;
    // Hands the packet to `target` (blank): moved when this sample is its
    // only holder, else a new reference to it. The sample is null after it.
    // False for a null sample or when out of memory.
    bool releaseInto(AVPacket* target) &&;
    int timeBaseNum() const;
    int timeBaseDen() const;

private:
    // A copy with a packet of its own (the bytes shared), whose times and
    // size may change; `packet` is set to it. Null when out of memory.
    EncodedSample detached(AVPacket*& packet) const;

    struct Data;
    // A sample holding `data`, whose packet is already filled, with its time
    // base and description.
    static EncodedSample holding(std::shared_ptr<Data> data, int timeBaseNum, int timeBaseDen,
                                 MediaFormatDescription description);

    std::shared_ptr<const Data> m_d;
};

}  // namespace corvallet
