#include "platform/media/MovieDemux.h"

#include "platform/media/FFmpegErrorText.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace corvallet {

namespace {

QString demuxMetadataText(const AVDictionary* metadata, const char* key)
{
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry ? QString::fromUtf8(entry->value) : QString();
}

MovieTrack::Kind demuxKindOf(AVMediaType type)
{
    switch (type) {
    case AVMEDIA_TYPE_AUDIO:
        return MovieTrack::Kind::audio;
    case AVMEDIA_TYPE_VIDEO:
        return MovieTrack::Kind::video;
    case AVMEDIA_TYPE_SUBTITLE:
        return MovieTrack::Kind::subtitle;
    case AVMEDIA_TYPE_DATA:
        return MovieTrack::Kind::data;
    default:
        return MovieTrack::Kind::other;
    }
}

// How far a track's first picture is shown after its first is decoded,
// where the file does not hide that with an edit list: a movie with
// reordered pictures (B-frames) and no edit list decodes from the file's
// time 0 and shows from later, and its track's duration ends where its
// decoding does, short of its last picture's end by that much. With an edit
// list (decoding from before 0) or no reordering, nothing.
std::int64_t reorderDelayOf(const AVStream* stream)
{
    AVStream* indexed = const_cast<AVStream*>(stream);
    if (stream->start_time == AV_NOPTS_VALUE || avformat_index_get_entries_count(indexed) <= 0)
        return 0;
    const AVIndexEntry* first = avformat_index_get_entry(indexed, 0);
    if (!first || first->timestamp == AV_NOPTS_VALUE)
        return 0;
    return std::max<std::int64_t>(0, stream->start_time - std::max<std::int64_t>(first->timestamp, 0));
}

}  // namespace

AVRational nominalVideoFrameRate(const AVStream* video)
{
    const AVRational average = video->avg_frame_rate;
    const AVRational base = video->r_frame_rate;
    const bool averageValid = average.num > 0 && average.den > 0;
    const bool baseValid = base.num > 0 && base.den > 0;
    if (baseValid && (!averageValid || std::abs(av_q2d(average) - av_q2d(base)) <= 0.05 * av_q2d(base)))
        return base;
    return averageValid ? average : AVRational{0, 1};
}

MovieTimeOrigin::MovieTimeOrigin(const AVFormatContext* format) : m_format(format)
{
    if (!format)
        return;
    // The room a writer of a movie with no edit lists leaves before its
    // first picture for its sound encoders' priming: the longest priming
    // (an AAC encoder's 1024 samples), rounded up to a whole unit of every
    // track and further to whole frames of the picture track where that is
    // a whole number of units (within a second), as the writer rounds it.
    const AVStream* video = nullptr;
    std::int64_t common = 0;  // gcd of the tracks' units per second
    std::int64_t ticks = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->time_base.num != 1 || stream->time_base.den <= 0)
            return;
        common = std::gcd(common, std::int64_t(stream->time_base.den));
        if (!video && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
            && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            video = stream;
    }
    if (!video || common <= 0 || common > std::numeric_limits<std::int32_t>::max()
        || video->start_time == AV_NOPTS_VALUE)
        return;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* sound = format->streams[i]->codecpar;
        if (sound->codec_type != AVMEDIA_TYPE_AUDIO || sound->codec_id != AV_CODEC_ID_AAC || sound->sample_rate <= 0)
            continue;
        const std::int64_t padding = sound->initial_padding > 0 ? sound->initial_padding : 1024;
        ticks = std::max(ticks, (padding * common + sound->sample_rate - 1) / sound->sample_rate);
    }
    if (ticks <= 0)
        return;
    const std::int64_t primed = ticks;  // an earlier writer left this room, unrounded
    const AVRational rate = nominalVideoFrameRate(video);
    if (rate.num > 0 && rate.den > 0) {
        // One frame is den/num seconds: den * common / num units.
        const std::int64_t perFrameNumerator = std::int64_t(rate.den) * common;
        const std::int64_t step = rate.num / std::gcd(perFrameNumerator, std::int64_t(rate.num));
        const std::int64_t stepTicks = step * perFrameNumerator / rate.num;
        if (stepTicks > 0 && stepTicks <= common) {
            const std::int64_t rounded = (ticks + stepTicks - 1) / stepTicks * stepTicks;
            if (rounded <= common)
                ticks = rounded;
        }
    }
    // Only where the picture lies that far in at least (a movie with edit
    // lists starts its picture at 0); a take whose first pictures were lost
    // starts its picture later still, at its own time.
    const std::int64_t firstPicture = av_rescale_q(video->start_time, video->time_base, AVRational{1, int(common)});
    if (firstPicture < ticks)
        ticks = primed;
    if (firstPicture < ticks || double(ticks) / double(common) > kMostSeconds)
        return;
    m_value = ticks;
    m_num = 1;
    m_den = int(common);
}

double MovieTimeOrigin::seconds() const
{
    return m_value == 0 ? 0.0 : double(m_value) * m_num / m_den;
}

std::int64_t MovieTimeOrigin::unitsOf(int stream) const
{
    if (m_value == 0 || !m_format || stream < 0 || stream >= int(m_format->nb_streams))
        return 0;
    return av_rescale_q(m_value, AVRational{m_num, m_den}, m_format->streams[stream]->time_base);
}

void MovieTimeOrigin::toMovieTime(AVPacket* packet) const
{
    if (m_value == 0 || !packet)
        return;
    const std::int64_t shift = unitsOf(packet->stream_index);
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts -= shift;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts -= shift;
}

std::int64_t MovieTimeOrigin::toFile(std::int64_t movieUnits, int stream) const
{
    return movieUnits == AV_NOPTS_VALUE ? movieUnits : movieUnits + unitsOf(stream);
}

std::int64_t MovieTimeOrigin::toMovie(std::int64_t fileUnits, int stream) const
{
    return fileUnits == AV_NOPTS_VALUE ? fileUnits : fileUnits - unitsOf(stream);
}

std::int64_t MovieTimeOrigin::durationOf(std::int64_t fileDuration) const
{
    if (m_value == 0 || !m_format || fileDuration == AV_NOPTS_VALUE)
        return fileDuration;
    // The file's duration runs from its earliest time: the movie's ends
    // where the file's does, counted from its first picture.
    const std::int64_t start = m_format->start_time == AV_NOPTS_VALUE ? 0 : m_format->start_time;
    const std::int64_t origin = av_rescale_q(m_value, AVRational{m_num, m_den}, AVRational{1, AV_TIME_BASE});
    return std::max<std::int64_t>(start + fileDuration - origin, 0);
}

QList<MovieTrack> movieTracks(const AVFormatContext* format)
{
    const MovieTimeOrigin origin(format);
    QList<MovieTrack> tracks;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* parameters = stream->codecpar;
        MovieTrack track;
        track.index = static_cast<int>(i);
        track.kind = demuxKindOf(parameters->codec_type);
        track.handlerName = demuxMetadataText(stream->metadata, "handler_name");
        track.title = demuxMetadataText(stream->metadata, "title");
        track.language = demuxMetadataText(stream->metadata, "language");
        track.codecName = QString::fromLatin1(avcodec_get_name(parameters->codec_id));
        if (track.kind == MovieTrack::Kind::audio) {
            track.channelCount = std::max(parameters->ch_layout.nb_channels, 0);
            track.sampleRate = std::max(parameters->sample_rate, 0);
        } else if (track.kind == MovieTrack::Kind::video) {
            const AVRational rate = nominalVideoFrameRate(stream);
            if (rate.num > 0 && rate.den > 0)
                track.nominalFrameRate = av_q2d(rate);
        }
        if (stream->duration != AV_NOPTS_VALUE) {
            track.duration = MediaTime::fromTimeBase(stream->duration, stream->time_base.num, stream->time_base.den)
                                 .value_or(MediaTime::invalid());
            track.end = MediaTime::fromTimeBase(
                            std::max<std::int64_t>(0, origin.toMovie(stream->duration + reorderDelayOf(stream), int(i))),
                            stream->time_base.num, stream->time_base.den)
                            .value_or(MediaTime::invalid());
        }
        if (stream->start_time != AV_NOPTS_VALUE) {
            track.start = MediaTime::fromTimeBase(origin.toMovie(stream->start_time, int(i)), stream->time_base.num,
                                                  stream->time_base.den)
                              .value_or(MediaTime::invalid());
        }
        tracks.append(track);
    }
    return tracks;
}

Expected<AVFormatContext*> openMovieInput(const QString& path, const QString& domain, int code)
{
    AVFormatContext* format = nullptr;
    const QByteArray encoded = QFile::encodeName(path);
    int result = avformat_open_input(&format, encoded.constData(), nullptr, nullptr);
    if (result < 0)
        return makeError(domain, code, QStringLiteral("Could not open %1: %2").arg(path, ffmpegErrorText(result)));
    // The stream information decodes the first picture of each picture
    // track only for what its headers say (pixel format, shape, field
    // order); the picture itself is thrown away, so its deblocking is left
    // out, which changes nothing the information holds.
    std::vector<AVDictionary*> options(format->nb_streams, nullptr);
    for (AVDictionary*& streamOptions : options)
        av_dict_set(&streamOptions, "skip_loop_filter", "all", 0);
    result = avformat_find_stream_info(format, options.empty() ? nullptr : options.data());
    for (AVDictionary*& streamOptions : options)
        av_dict_free(&streamOptions);
    if (result < 0) {
        avformat_close_input(&format);
        return makeError(domain, code,
                         QStringLiteral("Could not read the tracks of %1: %2").arg(path, ffmpegErrorText(result)));
    }
    return format;
}

Expected<AVFormatContext*> openMovieInputAs(const QString& path, const AVFormatContext* probed, const QString& domain,
                                            int code)
{
    if (!probed)
        return openMovieInput(path, domain, code);
    AVFormatContext* format = nullptr;
    const QByteArray encoded = QFile::encodeName(path);
    // The demuxer the first opening chose: the file's start is not probed again.
    // A file that is no longer of that kind is opened afresh.
    if (avformat_open_input(&format, encoded.constData(), probed->iformat, nullptr) < 0)
        return openMovieInput(path, domain, code);
    bool same = format->nb_streams == probed->nb_streams;
    for (unsigned i = 0; same && i < format->nb_streams; ++i) {
        const AVCodecParameters* ours = format->streams[i]->codecpar;
        const AVCodecParameters* theirs = probed->streams[i]->codecpar;
        same = ours->codec_type == theirs->codec_type && ours->codec_id == theirs->codec_id;
    }
    for (unsigned i = 0; same && i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        const AVStream* read = probed->streams[i];
        same = avcodec_parameters_copy(stream->codecpar, read->codecpar) >= 0;
        stream->avg_frame_rate = read->avg_frame_rate;
        stream->r_frame_rate = read->r_frame_rate;
        if (stream->duration == AV_NOPTS_VALUE && av_cmp_q(stream->time_base, read->time_base) == 0)
            stream->duration = read->duration;
        if (stream->start_time == AV_NOPTS_VALUE && av_cmp_q(stream->time_base, read->time_base) == 0)
            stream->start_time = read->start_time;
    }
    if (!same) {
        avformat_close_input(&format);
        return openMovieInput(path, domain, code);
    }
    // The whole file's times, which only the stream information gives.
    if (format->duration == AV_NOPTS_VALUE)
        format->duration = probed->duration;
    if (format->start_time == AV_NOPTS_VALUE)
        format->start_time = probed->start_time;
    if (format->bit_rate <= 0)
        format->bit_rate = probed->bit_rate;
    return format;
}

Expected<AVCodecContext*> openStreamDecoder(const AVStream* stream, const QString& domain, int code, int threads)
{
    const AVCodecParameters* parameters = stream->codecpar;
    const QString kind = parameters->codec_type == AVMEDIA_TYPE_VIDEO ? QStringLiteral("video") : QStringLiteral("audio");
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        return makeError(domain, code,
                         QStringLiteral("No decoder for %1").arg(QString::fromLatin1(avcodec_get_name(parameters->codec_id))));
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    if (!decoder || avcodec_parameters_to_context(decoder, parameters) < 0) {
        avcodec_free_context(&decoder);
        return makeError(domain, code, QStringLiteral("Could not set up the %1 decoder").arg(kind));
    }
    decoder->pkt_timebase = stream->time_base;
    decoder->thread_count = threads;
    const int result = avcodec_open2(decoder, codec, nullptr);
    if (result < 0) {
        avcodec_free_context(&decoder);
        return makeError(domain, code, QStringLiteral("Could not open the %1 decoder: %2").arg(kind, ffmpegErrorText(result)));
    }
    return decoder;
}

}  // namespace corvallet
