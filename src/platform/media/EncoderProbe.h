#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace corvallet {

// Proves that a video encoder turns one picture into compressed video: one
// black 32-bit BGRA picture is converted and encoded, and the first packet is
// awaited. Blocks the calling thread for up to `timeout` plus the encoder's
// set-up time, so callers run it off the main thread. The encoding itself runs
// on a helper thread that owns every FFmpeg object; when the wait times out
// that thread is left to finish on its own and frees what it made.
class EncoderProbe {
public:
    // The step that failed, in the order a probe can reach them.
    enum class Stage {
        create,    // no such encoder (code AVERROR_ENCODER_NOT_FOUND), or no context (0)
        prepare,   // opening the encoder failed: its status
        pixelbuf,  // the source picture could not be made or converted: -1
        encode,    // handing the picture (or the flush) to the encoder failed: its status
        timeout,   // no packet within the time-out: -2
        callback,  // the encoder reported an error, or ended without a packet: its status
    };

    struct Result {
        bool ok = false;
        Stage stage = Stage::create;
        std::int32_t code = 0;
    };

    struct Options {
        // An encoder the takes use, with the takes' settings: "libx264"
        // (H.264), "libx265" (HEVC) or "prores_ks" (ProRes LT).
        QString encoderName = QStringLiteral("libx264");
        // None: defaultTimeout().
        std::optional<std::chrono::milliseconds> timeout;
        // Tests: runs on the helper thread just before the picture is handed
        // to the encoder (a slow encoder is a hook that waits).
        std::function<void()> beforeEncode;
    };

    // How long a probe waits for its packet when its options name no time:
    // 3 s, what a take allows a working encoder. The one place this limit is
    // kept; process-wide, so a test on a loaded machine widens it for every
    // probe at once (the encoder self-tests a take runs included).
    static std::chrono::milliseconds defaultTimeout();
    static void setDefaultTimeout(std::chrono::milliseconds timeout);

    static Result encodeOneFrame(int width, int height, const Options& options);
    static Result encodeOneFrame(int width, int height) { return encodeOneFrame(width, height, Options()); }
};

}  // namespace corvallet
