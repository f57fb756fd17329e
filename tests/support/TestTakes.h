#pragma once

// Small real takes for the playback and library tests, made by the ffmpeg tool:
// an optional picture (frame counter burnt in as a test pattern), any number of
// named audio tracks from lavfi sources or WAV files (LTC from writeLTCWav),
// the container following the suffix of the path (.mov, .mp4), optionally
// fragmented as the recorder writes takes.

#include "LTCTakeSupport.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace corvallet::test {

struct TestTakeTrack {
    QString handler{};                        // the track's name (handler_name and title)
    QString lavfi{};                          // a lavfi source, e.g. "sine=f=440:r=48000"; or
    QString file{};                           // a sound file (WAV), used when lavfi is empty
    QString codec = QStringLiteral("aac");  // "pcm_s16le" for LTC tracks
    int channels = 0;                       // 0: as the source gives
};

struct TestTakeOptions {
    double seconds = 2;
    bool picture = true;
    int width = 320;
    int height = 180;
    QString frameRate = QStringLiteral("25");  // "30000/1001" for 29.97
    QString videoCodec = QStringLiteral("mpeg4");
    std::vector<TestTakeTrack> tracks{{QStringLiteral("Programme"), QStringLiteral("sine=f=440:r=48000")}};
    bool fragmented = false;                   // fragmented MP4 / MOV, one fragment a second
};

// A click of `clickMs` every `periodSeconds` at 48 kHz, silence between: the
// track to check sync after seeks against.
inline QString clickTrackSource(double periodSeconds = 1.0, int clickMs = 5)
{
    return QStringLiteral("aevalsrc='if(lt(mod(t\\,%1)\\,%2)\\,0.8\\,0)':s=48000")
        .arg(periodSeconds)
        .arg(clickMs / 1000.0);
}

inline bool makeTestTake(const QString& path, const TestTakeOptions& options = {})
{
    const QString duration = QString::number(options.seconds);
    QStringList arguments;
    int input = 0;
    QStringList maps;
    if (options.picture) {
        arguments << "-f" << "lavfi" << "-i"
                  << QStringLiteral("testsrc2=s=%1x%2:r=%3:d=%4")
                         .arg(options.width)
                         .arg(options.height)
                         .arg(options.frameRate, duration);
        maps << "-map" << QStringLiteral("%1:v").arg(input++);
    }
    for (const TestTakeTrack& track : options.tracks) {
        if (!track.lavfi.isEmpty())
            arguments << "-f" << "lavfi" << "-t" << duration << "-i" << track.lavfi;
        else
            arguments << "-t" << duration << "-i" << track.file;
        maps << "-map" << QStringLiteral("%1:a").arg(input++);
    }
    arguments << maps;
    if (options.picture)
        arguments << "-c:v" << options.videoCodec << "-pix_fmt" << "yuv420p";
    for (size_t i = 0; i < options.tracks.size(); ++i) {
        const TestTakeTrack& track = options.tracks[i];
        const QString stream = QStringLiteral(":a:%1").arg(i);
        arguments << "-c" + stream << track.codec;
        if (track.channels > 0)
            arguments << "-ac" + stream << QString::number(track.channels);
        arguments << "-metadata:s" + stream << "handler_name=" + track.handler << "-metadata:s" + stream
                  << "title=" + track.handler;
    }
    if (options.fragmented)
        arguments << "-movflags" << "+frag_keyframe+empty_moov+default_base_moof" << "-frag_duration" << "1000000";
    arguments << "-t" << duration << path;
    return runFfmpeg(arguments);
}

// A take as the recorder writes one with timecode: programme (440 Hz) and
// comms (660 Hz) sound and the LTC of `runs` on a track named "LTC",
// lossless (ALAC in MPEG-4, PCM in QuickTime). The take is "Act1.<container>"
// in `folder`; its path, or empty when ffmpeg failed.
inline QString makeProgrammeCommsLTCTake(const QString& folder, const QString& container, const QString& frameRate,
                                         double fps, double seconds, const QList<LTCSection>& runs)
{
    const QString wav = folder + QStringLiteral("/ltc.wav");
    if (!writeLTCWav(wav, runs, fps, seconds))
        return {};
    const QString take = folder + QStringLiteral("/Act1.") + container;
    TestTakeOptions options;
    options.seconds = seconds;
    options.frameRate = frameRate;
    options.tracks = {{QStringLiteral("Programme"), QStringLiteral("sine=f=440:r=48000")},
                      {QStringLiteral("Comms"), QStringLiteral("sine=f=660:r=48000")},
                      {QStringLiteral("LTC"), {}, wav,
                       container == QLatin1String("mp4") ? QStringLiteral("alac") : QStringLiteral("pcm_s16le")}};
    return makeTestTake(take, options) ? take : QString();
}

}  // namespace corvallet::test
