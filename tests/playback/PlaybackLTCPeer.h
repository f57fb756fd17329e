#pragma once

// libltc as the independent reader of LTC that playback produces: synthesised
// chunks, or the LTC track of an exported clip pulled out by the ffmpeg tool.

#include "model/Timecode.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <ltc.h>

#include <cstring>
#include <vector>

namespace corvallet::test {

struct DecodedLTC {
    QString label;   // HH:MM:SS:FF (";" before the frames when the drop-frame bit is set)
    double seconds;  // where the frame began, in the samples given
};

inline std::vector<DecodedLTC> decodeLTCWithLibltc(const std::vector<float>& samples, double sampleRate, double fps)
{
    std::vector<DecodedLTC> decoded;
    ::LTCDecoder* decoder = ltc_decoder_create(int(sampleRate / fps), 64);
    LTCFrameExt frame;
    for (std::size_t at = 0; at < samples.size(); at += 1000) {
        const std::size_t n = std::min<std::size_t>(1000, samples.size() - at);
        ltc_decoder_write_float(decoder, const_cast<float*>(samples.data() + at), n, ltc_off_t(at));
        while (ltc_decoder_read(decoder, &frame)) {
            SMPTETimecode time{};
            ltc_frame_to_time(&time, &frame.ltc, 0);
            const Timecode label{time.hours, time.mins, time.secs, time.frame, fps, frame.ltc.dfbit != 0};
            decoded.push_back({label.description(), double(frame.off_start) / sampleRate});
        }
    }
    ltc_decoder_free(decoder);
    return decoded;
}

// One audio stream of a movie (the n-th, from 0) as mono float samples at
// `sampleRate`, read by the ffmpeg tool; channel picks one channel of it.
inline std::vector<float> audioStreamSamples(const QString& path, int stream, int sampleRate, int channel = 0)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  {"-hide_banner", "-loglevel", "error", "-i", path, "-map", QStringLiteral("0:a:%1").arg(stream),
                   "-af", QStringLiteral("pan=mono|c0=c%1").arg(channel), "-ar", QString::number(sampleRate), "-f",
                   "f32le", "-"});
    if (!process.waitForFinished(60000))
        return {};
    const QByteArray bytes = process.readAllStandardOutput();
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// ffprobe's answer for one entry, e.g. ("format=duration") or ("stream=codec_type").
inline QStringList ffprobeEntries(const QString& path, const QString& entries, const QString& streams = {})
{
    QStringList arguments{"-v", "error", "-show_entries", entries, "-of", "default=noprint_wrappers=1:nokey=1"};
    if (!streams.isEmpty())
        arguments << "-select_streams" << streams;
    arguments << path;
    QProcess process;
    process.start(QStringLiteral("ffprobe"), arguments);
    if (!process.waitForFinished(60000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// A movie's streams as ffprobe reads them, once, for the questions a case
// asks of the same file: `entries` gives each stream of a type ("video",
// "audio") in order, its `fields` in the order named ("tags.handler_name"
// for a tag; a field the stream lacks is left out), as ffprobeEntries
// would one ffprobe run each. Empty when ffprobe failed.
struct ProbedStreams {
    QJsonArray streams;

    QStringList entries(const QString& type, const QStringList& fields) const
    {
        QStringList found;
        for (const QJsonValue& value : streams) {
            const QJsonObject stream = value.toObject();
            if (stream.value(QStringLiteral("codec_type")).toString() != type)
                continue;
            for (const QString& field : fields) {
                const QJsonValue entry = field.startsWith(QStringLiteral("tags."))
                                             ? stream.value(QStringLiteral("tags")).toObject().value(field.mid(5))
                                             : stream.value(field);
                if (!entry.isUndefined() && !entry.isNull())
                    found.append(entry.isString() ? entry.toString() : QString::number(entry.toDouble()));
            }
        }
        return found;
    }
};

inline ProbedStreams probeStreams(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                                              QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return {QJsonDocument::fromJson(process.readAllStandardOutput()).object().value(QStringLiteral("streams")).toArray()};
}

// The movie's top-level boxes in file order, as ffprobe reads them.
inline QStringList topLevelBoxes(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("trace"), path});
    if (!process.waitForFinished(60000))
        return {};
    QStringList boxes;
    static const QRegularExpression box(QStringLiteral("type:'(\\w{4})' parent:'root'"));
    auto it = box.globalMatch(QString::fromUtf8(process.readAllStandardError()));
    while (it.hasNext())
        boxes.append(it.next().captured(1));
    return boxes;
}

}  // namespace corvallet::test
