#pragma once

#include "model/AppStateTypes.h"
#include "platform/media/EncoderProbe.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <cstdint>

namespace corvallet {

// Whether this computer's video encoder turns one frame into compressed
// video, tested before a take relies on it. The test is a one-frame H.264
// encode through the encoder the takes use; it blocks its thread for up to
// 3 seconds plus the encoder's set-up, so every caller runs it off the main
// thread. No instances.
//
// Two sizes of picture: a take's (Full HD) where the outcome picks the
// take's codec (at Record, before a restart), and the smallest one every
// take encoder accepts where the question is only whether the encoder works
// at all (at launch and on each return to live mode, to warn before a take).
// Whether the encoder is there, opens with the takes' settings and gives a
// packet is the same at both sizes; a Full HD open costs each launch about
// 50 MB of freshly zeroed memory and the encoder's threads.
class EncoderHealthCheck {
public:
    EncoderHealthCheck() = delete;

    class Outcome {
    public:
        enum class Kind { ok, failed };

        // The frame came back encoded after `ms` whole milliseconds.
        static Outcome ok(int ms) { return Outcome(Kind::ok, ms, 0, QString()); }
        // `stage` is one of "create", "prepare", "pixelbuf", "encode",
        // "timeout", "callback"; `code` the status that step gave.
        static Outcome failed(std::int32_t code, const QString& stage) { return Outcome(Kind::failed, 0, code, stage); }

        Kind kind() const { return m_kind; }
        bool isOk() const { return m_kind == Kind::ok; }
        int ms() const { return m_ms; }
        std::int32_t code() const { return m_code; }
        QString stage() const { return m_stage; }

        // Same case with equal values.
        bool operator==(const Outcome&) const = default;

    private:
        Outcome(Kind kind, int ms, std::int32_t code, QString stage)
            : m_kind(kind), m_ms(ms), m_code(code), m_stage(std::move(stage))
        {
        }
        Kind m_kind;
        int m_ms;
        std::int32_t m_code;
        QString m_stage;
    };

    // The picture a take's codec is decided on: 1920 x 1080.
    static QSize takePicture() { return QSize(1920, 1080); }
    // The smallest picture H.264 (4:2:0, whole chroma samples) and ProRes LT
    // both accept: 2 x 2.
    static QSize smallestPicture() { return QSize(2, 2); }

    static Outcome run(int width, int height);
    // The same with another encoder, time-out or hook (tests).
    static Outcome run(int width, int height, const EncoderProbe::Options& options);
    // H.264, then the take's own codec where its one-frame encode is as cheap
    // (ProRes LT); the first failure is the outcome, else H.264's.
    static Outcome runForTake(int width, int height, VideoCodec takeCodec);
    // The encoder a take of `codec` uses.
    static QString encoderName(VideoCodec codec);

    static QString stageText(EncoderProbe::Stage stage);

    // Worked out once per process from /proc/cpuinfo, which the first call
    // reads: call it off the main thread.
    static bool isVirtualMachine();
    // A processor's "flags" line names "hypervisor" when the kernel runs
    // under one.
    static bool cpuInfoShowsHypervisor(const QByteArray& cpuInfo);
};

}  // namespace corvallet
