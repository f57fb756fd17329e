#pragma once

// Real takes with an LTC track for tests: LTC rendered by the synthesiser into
// a WAV file, muxed by the ffmpeg tool beside picture and programme sound.

#include "model/LTCSection.h"
#include "timecode/LTCSynth.h"
#include "support/TakeTools.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace corvallet::test {

inline void writePcm16Wav(const QString& path, const std::vector<float>& samples, int rate)
{
    QByteArray data;
    auto put32 = [&data](quint32 v) {
        for (int i = 0; i < 4; ++i)
            data.append(char((v >> (8 * i)) & 0xff));
    };
    auto put16 = [&data](quint16 v) {
        data.append(char(v & 0xff));
        data.append(char(v >> 8));
    };
    const quint32 bytes = quint32(samples.size() * 2);
    data.append("RIFF");
    put32(36 + bytes);
    data.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(quint32(rate));
    put32(quint32(rate * 2));
    put16(2);
    put16(16);
    data.append("data");
    put32(bytes);
    for (float v : samples)
        put16(quint16(qint16(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767))));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// `seconds` of 25 fps LTC from 10:00:00:00 at ±0.5, 48 kHz (under an hour).
inline std::vector<float> secondsOfLTC(int seconds)
{
    std::vector<float> ltc;
    float last = 0.5f;
    for (int f = 0; f < 25 * seconds; ++f) {
        const std::vector<float> frame = LTCSynth::renderFrame(10, f / 1500, (f / 25) % 60, f % 25, false, 25, last);
        ltc.insert(ltc.end(), frame.begin(), frame.end());
        last = ltc.back();
    }
    return ltc;
}

// Four seconds of it.
inline std::vector<float> fourSecondsOfLTC()
{
    return secondsOfLTC(4);
}

// Those four seconds written into `folder` and played in a loop by FFmpeg's
// lavfi: the capture device's unique ID.
inline QString loopedLTCInput(const QString& folder)
{
    const std::vector<float> ltc = fourSecondsOfLTC();
    const QString wav = folder + QStringLiteral("/ltc.wav");
    writePcm16Wav(wav, ltc, 48000);
    return QStringLiteral("lavfi:amovie=") + wav + QStringLiteral(":loop=0");
}

// A failure is said on standard error with its cause (not started, ended by
// a signal, its exit code and what ffmpeg said).
inline bool runFfmpeg(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    std::fprintf(stderr, "ffmpeg %s failed: %s\n", qPrintable(arguments.join(QLatin1Char(' '))),
                 toolFailure(process).c_str());
    return false;
}

// The runs of LTC rendered at `fps` over `seconds` of 48 kHz audio.
inline bool writeLTCWav(const QString& path, const QList<LTCSection>& runs, double fps, double seconds)
{
    auto synth = LTCSynth::create(runs, fps);
    if (!synth)
        return false;
    writePcm16Wav(path, synth->render(std::llround(seconds * 48000), 0), 48000);
    return QFile::exists(path);
}

struct LTCTakeOptions {
    QString ltcHandler = QStringLiteral("LTC");
    QString ltcLanguage;                       // none when empty
    QString ltcCodec = QStringLiteral("pcm_s16le");
};

// A take as the recorder writes one: picture, programme sound, and the LTC of
// `ltcWav` on a second audio track named as told. The container follows the
// suffix of `path`.
inline bool makeLTCTake(const QString& path, const QString& ltcWav, double seconds, const LTCTakeOptions& options = {})
{
    const QString duration = QString::number(seconds);
    QStringList arguments{"-f", "lavfi", "-i", "color=c=black:s=64x36:r=25:d=" + duration, "-f", "lavfi",
                          "-i", "sine=f=440:r=48000:d=" + duration, "-i", ltcWav,
                          "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "mpeg4", "-c:a:0", "aac",
                          "-c:a:1", options.ltcCodec, "-b:a:1", "192k",
                          "-metadata:s:a:0", "handler_name=Programme",
                          "-metadata:s:a:1", "handler_name=" + options.ltcHandler};
    if (!options.ltcLanguage.isEmpty())
        arguments << "-metadata:s:a:1" << "language=" + options.ltcLanguage;
    arguments << path;
    return runFfmpeg(arguments);
}

}  // namespace corvallet::test
