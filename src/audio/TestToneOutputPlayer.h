#pragma once

#include "audio/OutputBus.h"
#include "platform/audio/OutputCallsByDevice.h"

#include <QString>
#include <QUuid>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace corvallet {

class AudioOutputStream;
class AudioSystem;
class SerialQueue;
class SoundServerCalls;

// Identifies which loudspeaker or intercom line an output bus feeds: on the
// bus's own device and channel it plays a short 1 kHz lead tone, then loops
// tone, the bus's spoken name and tone until stopped. It has an output of its
// own, apart from the output router's.
//
// The name is spoken by eSpeak NG (`espeak-ng -w <file>`, a child process on
// a pool thread, at most 5 s) into "corvallet-route-<UUID>.wav" in the
// temporary folder, read back at 48 kHz mono and deleted; speech that cannot
// be had is replaced by one beep per word.
//
// Threads: start, stop and isRunning on the main thread, which never waits
// on the sound server: the output opens, stops and closes as sound server
// calls (SoundServerCalls) of the bus's device, one queue a device, so that
// one device's stall holds no other's. The open's outcome comes back to the
// main thread in order and, when it is still the current start, reaches
// onStarted. A server that has not answered at the calls' bound (a stalled
// JACK server) is said through onUnanswered, from a main-thread timer; start
// says so at once when the device's calls are stalled already. A feeder queue of
// the player's own keeps the output's queue topped up with the loop (the
// output plays from a bounded queue, so the loop is fed, not scheduled once)
// and reports the level of what is sounding through onLevel, on that queue.
// Speech renders on Qt's global pool and reaches the player through the
// main thread only while its start is still the current one.
class TestToneOutputPlayer {
public:
    static constexpr double kSampleRate = 48000;
    static constexpr double kFrequency = 1000;
    static constexpr float kBaseAmplitude = 0.2f;
    static constexpr float kMaxAmplitude = 0.95f;
    static constexpr int kLeadFrames = 16800;     // 0.35 s
    static constexpr int kCycleFrames = 21600;    // 0.45 s
    static constexpr int kGapFrames = 5760;       // 0.12 s
    static constexpr int kMaxSpeechFrames = 384000;  // 8 s
    static constexpr int kBeepFrames = 8640;      // 0.18 s
    static constexpr int kBeepPauseFrames = 3840;  // 0.08 s
    static constexpr float kBeepAmplitude = 0.12f;
    static constexpr int kSpeechStartFrame = kCycleFrames + kGapFrames;  // 27360
    static constexpr int kLevelFrames = 1024;
    static constexpr int kMaxChannels = 1024;

    // Speech for a text: 48 kHz mono samples, or empty when there is none.
    using SpeechRenderer = std::function<std::vector<float>(const QString& text)>;

    // `renderer` stands in for eSpeak NG in tests; the default speaks.
    explicit TestToneOutputPlayer(std::shared_ptr<AudioSystem> audioSystem, SpeechRenderer renderer = {});
    ~TestToneOutputPlayer();

    TestToneOutputPlayer(const TestToneOutputPlayer&) = delete;
    TestToneOutputPlayer& operator=(const TestToneOutputPlayer&) = delete;

    // Ends any tone, then starts one for the bus: true when its output is
    // opening (isStarting() true until the outcome reaches onStarted).
    // False with lastError set when it cannot (no audio system), or when the
    // device's sound server calls are stalled already
    // (serverNotAnsweringText(), isStarting() true until the server answers).
    // A tone that does not start after all says why through onStarted
    // ("Could not build output format", "Device attach failed (<code>)",
    // "Engine start failed: <reason>", "Output device stopped while
    // starting").
    bool start(const OutputBus& bus);
    // A start waits on its output's opening.
    bool isStarting() const { return m_startingBusID.has_value(); }
    static QString serverNotAnsweringText();
    // A start's opening ended (on the main thread): the bus, and the error
    // when the tone did not start.
    using StartedHandler = std::function<void(const QUuid& busID, const std::optional<QString>& error)>;
    void setOnStarted(StartedHandler handler) { m_onStarted = std::move(handler); }
    // A start's sound server has not answered within the calls' bound (on
    // the main thread; lastError() is serverNotAnsweringText() from then).
    // The opening goes on, and its outcome still reaches onStarted.
    void setOnUnanswered(std::function<void(const QUuid& busID)> handler) { m_onUnanswered = std::move(handler); }
    void stop();
    bool isRunning(const OutputBus& bus) const { return m_runningBusID && *m_runningBusID == bus.id; }
    std::optional<QUuid> runningBusID() const { return m_runningBusID; }
    std::optional<QString> lastError() const { return m_lastError; }
    std::uint64_t generationToken() const { return m_generation.load(); }
    // The output channel the tone sounds on and the output's channel count.
    int toneChannel() const { return m_channel; }

    // The level (0 ... 1) of the sounding channel; called on the feeder
    // queue, and with 0 on the main thread at a stop.
    void setOnLevel(std::function<void(float)> handler) { m_onLevel = std::move(handler); }

    // The pieces of the sound, all 48 kHz mono.
    // The bus name trimmed, else "Output <channel + 1>".
    static QString spokenName(const OutputBus& bus);
    // volume × 0.2 held within 0 ... 0.95 (NaN counts as 1).
    static float toneAmplitude(float volume);
    static std::vector<float> tone(int frames, float amplitude);
    // cycle tone, gap, the speech × volume, gap, cycle tone.
    static std::vector<float> makeIdentificationBuffer(std::span<const float> speech, float volume);
    // One beep a word (at most six, at least one): 660, 770, 880 Hz in turn.
    static std::vector<float> fallbackBeeps(const QString& text);
    // (dBFS + 60) / 60 held within 0 ... 1; 0 for no samples.
    static float channelLevel(std::span<const float> samples);
    // Speaks the text with the application's speech synthesiser; the beeps
    // when that fails or gives silence. Blocking: a pool thread, never the
    // main thread.
    static std::vector<float> renderSpokenName(const QString& text);
    // What the synthesiser gave, as the loop plays it: 48 kHz mono, at most
    // 8 s; the beeps for `text` when there is no speech or it is silent.
    static std::vector<float> spokenSamples(const std::optional<std::vector<float>>& speech, double sampleRate,
                                            const QString& text);

private:
    struct Opened;
    static Opened open(AudioSystem& system, const OutputBus& bus);
    bool begin(std::uint64_t token, const OutputBus& bus, Opened opened);
    void finishStart(std::uint64_t token, const OutputBus& bus, Opened opened);
    void scheduleIdentification(std::uint64_t token, const QUuid& busID, std::vector<float> loop);
    void feedTick(std::uint64_t token);
    static int deviceOutputChannelCount(AudioSystem& system, const QString& uid, bool* found);

    std::function<void(float)> m_onLevel;
    StartedHandler m_onStarted;
    std::function<void(const QUuid&)> m_onUnanswered;
    std::optional<QUuid> m_startingBusID;
    std::shared_ptr<AudioSystem> m_audioSystem;
    SpeechRenderer m_renderer;
    // Work handed back to the main thread holds this weakly: it does nothing
    // once the player is gone (the player lives and dies on the main thread).
    std::shared_ptr<char> m_lifetime = std::make_shared<char>(0);
    std::optional<QUuid> m_runningBusID;
    QString m_runningDeviceUID;
    std::optional<QString> m_lastError;
    std::atomic<std::uint64_t> m_generation{0};
    int m_channel = 0;

    // What the feeder plays; guarded by m_feedLock, never held across a
    // device call.
    std::mutex m_feedLock;
    std::shared_ptr<AudioOutputStream> m_stream;
    std::vector<float> m_lead;
    std::shared_ptr<const std::vector<float>> m_loop;
    std::int64_t m_pushedFrames = 0;   // frames of content queued so far
    std::int64_t m_loopFrom = -1;      // content frame where the loop began
    std::size_t m_loopPosition = 0;

    std::unique_ptr<SerialQueue> m_feeder;
    // Where each device's outputs open, stop and close, by the bus's device
    // UID; their calls hold what they use themselves.
    OutputCallsByDevice m_deviceCalls;
};

}  // namespace corvallet
