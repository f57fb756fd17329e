/*
 * Wraps a reference-counted FFmpeg packet, its time base and its format description in a shared,
 * immutable sample. The two packet factories check their input and end in holding(), which fills
 * the shared state. Edits such as shifted() go through detached(), which makes a second packet
 * over the same bytes, so other holders never see changed stamps. Failure is reported as an empty
 * sample, and the accessors answer an empty sample with an invalid time, zero, false, null or an
 * empty description.
 */
#include "platform/media/EncodedSample.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace corvallet {

// Owns its packet, which is why copying is deleted: two owners would free it twice. The allocation
// can fail and leave the packet null, so both factories check it before use; av_packet_free
// accepts null.
struct EncodedSample::Data {
    AVPacket* packet = av_packet_alloc();
    int num = 0;
    int den = 0;
    MediaFormatDescription description;

    Data() = default;
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    ~Data() { av_packet_free(&packet); }
};

namespace {

MediaTime timeOf(std::int64_t value, int num, int den)
{
    // FFmpeg's "no timestamp" marker is a real integer (the lowest 64-bit value), so it has to be
    // caught before it is converted as a time.
    if (value == AV_NOPTS_VALUE)
        return MediaTime::invalid();
    return MediaTime::fromTimeBase(value, num, den).value_or(MediaTime::invalid());
}

const MediaFormatDescription& emptyDescription()
{
    // Static, so that formatDescription() can return a reference for an empty sample without it
    // dangling.
    static const MediaFormatDescription empty;
    return empty;
}

}  // namespace

EncodedSample EncodedSample::fromAVPacket(const AVPacket* packet, int timeBaseNum, int timeBaseDen,
                                          MediaFormatDescription description)
{
    if (!packet || timeBaseNum <= 0 || timeBaseDen <= 0)
        return {};
    auto data = std::make_shared<Data>();
    // Takes a new reference to the caller's packet, which stays the caller's. Bytes that are not
    // reference-counted are copied by av_packet_ref.
    if (!data->packet || av_packet_ref(data->packet, packet) < 0)
        return {};
    return holding(std::move(data), timeBaseNum, timeBaseDen, std::move(description));
}

EncodedSample EncodedSample::takingAVPacket(AVPacket* packet, int timeBaseNum, int timeBaseDen,
                                            MediaFormatDescription description)
{
    // A packet without a buffer does not own its bytes, so moving it would keep a borrowed
    // pointer; fromAVPacket copies them instead and leaves the caller's packet as it was.
    if (!packet || !packet->buf)
        return fromAVPacket(packet, timeBaseNum, timeBaseDen, std::move(description));
    if (timeBaseNum <= 0 || timeBaseDen <= 0)
        return {};
    auto data = std::make_shared<Data>();
    if (!data->packet)
        return {};
    // Leaves the caller's packet blank but still allocated, for the caller to reuse or free. The
    // early returns above leave it untouched.
    av_packet_move_ref(data->packet, packet);
    return holding(std::move(data), timeBaseNum, timeBaseDen, std::move(description));
}

EncodedSample EncodedSample::holding(std::shared_ptr<Data> data, int timeBaseNum, int timeBaseDen,
                                     MediaFormatDescription description)
{
    data->num = timeBaseNum;
    data->den = timeBaseDen;
    data->description = std::move(description);
    EncodedSample out;
    out.m_d = std::move(data);
    return out;
}

// Empties this sample even when the reference fails. The target must hold nothing, as its fields
// are overwritten without being released.
bool EncodedSample::releaseInto(AVPacket* target) &&
{
    if (!m_d || !target)
        return false;
    const std::shared_ptr<const Data> data = std::exchange(m_d, nullptr);
    // The last holder's packet is nobody else's: it moves without a new reference.
    if (data.use_count() == 1 && data->packet->buf) {
        av_packet_move_ref(target, const_cast<Data&>(*data).packet);
        return true;
    }
    return av_packet_ref(target, data->packet) >= 0;
}

// The caller must have checked m_d. The packet handed out belongs to the returned sample, which is
// its only holder so far, so writing through the const_cast is sound until that sample is shared.
EncodedSample EncodedSample::detached(AVPacket*& packet) const
{
    EncodedSample out = fromAVPacket(m_d->packet, m_d->num, m_d->den, m_d->description);
    packet = out.isNull() ? nullptr : const_cast<Data&>(*out.m_d).packet;
    return out;
}

EncodedSample EncodedSample::shifted(MediaTime by) const
{
    if (!m_d || !by.isValid())
        return {};
    AVPacket* packet = nullptr;
    EncodedSample out = detached(packet);
    if (out.isNull())
        return {};
    // Rescales the shift to the packet's ticks: 300/600 s in a 1/90000 time base is 45000. Both
    // stamps move by this one rounded delta, so their distance is kept.
    const std::int64_t delta = av_rescale_q_rnd(by.value, AVRational{1, by.scale}, AVRational{m_d->num, m_d->den},
                                                AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts += delta;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts += delta;
    return out;
}

EncodedSample EncodedSample::withDuration(MediaTime duration) const
{
    if (!m_d || !duration.isValid())
        return {};
    AVPacket* packet = nullptr;
    EncodedSample out = detached(packet);
    if (out.isNull())
        return {};
    // At least one tick, so a very short duration does not round to 0, which FFmpeg reads as
    // unknown.
    packet->duration = std::max<std::int64_t>(
        1, av_rescale_q_rnd(duration.value, AVRational{1, duration.scale}, AVRational{m_d->num, m_d->den},
                            AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX)));
    const AVCodecParameters* parameters = m_d->description.codecParameters();
    // Zero for codecs without a fixed sample size; their packets keep all their bytes.
    const int bits = parameters ? av_get_bits_per_sample(parameters->codec_id) : 0;
    if (bits > 0 && parameters->sample_rate > 0 && parameters->ch_layout.nb_channels > 0) {
        // The bytes are shared: only the packet's own size shrinks.
        const std::int64_t frames =
            av_rescale_q(packet->duration, AVRational{m_d->num, m_d->den}, AVRational{1, parameters->sample_rate});
        // 10 ms of 16-bit stereo at 48 kHz is 480 frames, so 480 * 2 * 16 / 8 = 1920 bytes. The
        // size is only ever cut, since a longer duration has no bytes behind it.
        const std::int64_t bytes = frames * parameters->ch_layout.nb_channels * bits / 8;
        if (bytes > 0 && bytes < packet->size)
            packet->size = int(bytes);
    }
    return out;
}

EncodedSample EncodedSample::withPresentationTime(MediaTime at) const
{
    if (!m_d || !at.isValid())
        return {};
    AVPacket* packet = nullptr;
    EncodedSample out = detached(packet);
    if (out.isNull())
        return {};
    // Only the presentation stamp changes; the decode stamp stays, unlike in shifted().
    packet->pts = av_rescale_q_rnd(at.value, AVRational{1, at.scale}, AVRational{m_d->num, m_d->den},
                                   AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    return out;
}

EncodedSample EncodedSample::pcmSilence(const MediaFormatDescription& description, MediaTime start,
                                        std::int64_t frames)
{
    const AVCodecParameters* parameters = description.codecParameters();
    if (!parameters || frames <= 0 || parameters->sample_rate <= 0 || !start.isValid())
        return {};
    switch (parameters->codec_id) {
    case AV_CODEC_ID_PCM_S16LE: case AV_CODEC_ID_PCM_S16BE: case AV_CODEC_ID_PCM_S24LE: case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_S32LE: case AV_CODEC_ID_PCM_S32BE: case AV_CODEC_ID_PCM_F32LE: case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F64LE: case AV_CODEC_ID_PCM_F64BE:
        break;
    default:
        return {};  // zero bytes are silence only in these
    }
    const int bits = av_get_bits_per_sample(parameters->codec_id);
    const int channels = parameters->ch_layout.nb_channels;
    const std::int64_t size = frames * channels * (bits / 8);
    // Packet sizes are int, so a longer silence is refused rather than truncated.
    if (bits <= 0 || channels <= 0 || size <= 0 || size > std::numeric_limits<int>::max())
        return {};
    AVPacket* packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, int(size)) < 0) {
        av_packet_free(&packet);
        return {};
    }
    std::memset(packet->data, 0, size_t(size));
    const std::int64_t at = av_rescale_q_rnd(start.value, AVRational{1, start.scale},
                                             AVRational{1, parameters->sample_rate},
                                             AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    // The time base is one tick per frame, so a start of 0.5 s at 48 kHz is 24000 and the duration
    // is simply the frame count.
    packet->pts = at;
    packet->dts = at;
    packet->duration = frames;
    packet->flags |= AV_PKT_FLAG_KEY;
    EncodedSample out = fromAVPacket(packet, 1, parameters->sample_rate, description);
    // Drops only the local reference; the returned sample holds its own on the same buffer.
    av_packet_free(&packet);
    return out;
}

MediaTime EncodedSample::presentationTime() const
{
    return m_d ? timeOf(m_d->packet->pts, m_d->num, m_d->den) : MediaTime::invalid();
}

MediaTime EncodedSample::decodeTime() const
{
    return m_d ? timeOf(m_d->packet->dts, m_d->num, m_d->den) : MediaTime::invalid();
}

MediaTime EncodedSample::duration() const
{
    return m_d ? timeOf(m_d->packet->duration, m_d->num, m_d->den) : MediaTime::invalid();
}

bool EncodedSample::isKeyFrame() const
{
    return m_d && (m_d->packet->flags & AV_PKT_FLAG_KEY);
}

int EncodedSample::size() const
{
    return m_d ? m_d->packet->size : 0;
}

const MediaFormatDescription& EncodedSample::formatDescription() const
{
    return m_d ? m_d->description : emptyDescription();
}

// Borrowed: valid only while some sample still holds this data, and not to be freed by the caller.
const AVPacket* EncodedSample::avPacket() const
{
    return m_d ? m_d->packet : nullptr;
}

int EncodedSample::timeBaseNum() const
{
    return m_d ? m_d->num : 0;
}

int EncodedSample::timeBaseDen() const
{
    return m_d ? m_d->den : 0;
}

}  // namespace corvallet
