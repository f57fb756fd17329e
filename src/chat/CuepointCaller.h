#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTimer;

namespace corvallet {

// Speaks calls for the cuepoints of a take the way a stage manager calls a
// show: "<name> in thirty" thirty seconds ahead (when switched on), "Standby
// for <name>" at the standby lead and "<name>, go" on the cuepoint. Follows
// the player's clock in playback and director modes and the incoming
// timecode (while locked) live. Speech is rendered ahead of need into 48 kHz
// mono samples kept per text, and played into the playback mix while a
// recording plays back, else on the output bus of the mixer's Caller row.
// State lives on the main thread; speech is rendered on a worker.
class CuepointCaller : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)
    Q_PROPERTY(QString lastCall READ lastCall NOTIFY lastCallChanged)
    Q_PROPERTY(QString nextName READ nextName NOTIFY nextNameChanged)

public:
    static constexpr double kSampleRate = 48000;
    static constexpr int kTickMs = 100;
    // The synthesiser's rate when a rendering gives no samples to read it from.
    static constexpr double kFallbackRate = 22050;
    static constexpr double kSpeechRate = 0.95;

    // One cuepoint note as the caller reads it.
    struct Cuepoint {
        enum class Anchor { video, ltc };
        QUuid id;
        QString text;
        double videoTimestamp = 0;
        QString ltcTimecode;
        std::optional<Anchor> anchor;
        std::optional<double> callerLeadSeconds;
        std::optional<QString> pronunciation;
    };

    // One call target of a tick.
    struct Beat {
        QString key;
        QString name;
        QString spoken;
        double target = 0;
        double lead = 0;
    };

    // Speech for a text at the synthesiser's rate; none or empty when there is none.
    struct Speech {
        std::vector<float> samples;
        double sampleRate = 0;
    };

    // What the caller reads of the application; a missing entry means "not
    // available" (the wiring sets them).
    struct Sources {
        // The project's switches: none while no project manager exists.
        std::function<std::optional<bool>()> enabled;
        std::function<double()> leadSeconds;
        std::function<bool()> thirty;
        std::function<bool()> isLive;
        // The main player: its position while a file is loaded, else none.
        std::function<std::optional<double>()> playerClock;
        std::function<bool()> ltcLocked;
        std::function<QString()> currentLTC;
        // The open take's cuepoint notes, in the take's note order.
        std::function<QList<Cuepoint>()> cuepoints;
        std::function<std::optional<double>(double timecodeSeconds)> videoTimeForTimecode;
        // True when the call goes into the playback mix now (playback mode,
        // the outputs playing back and the player playing).
        std::function<bool()> playsIntoMix;
        std::function<void(const std::vector<float>& samples)> appendToMix;
        // Plays on the Caller row's output bus (48 kHz mono).
        std::function<void(const std::vector<float>& samples)> playOnCallerBus;
    };

    // The longest cuepoint name said; longer names are cut before synthesis.
    static constexpr int kMaxSpokenLength = 80;

    explicit CuepointCaller(QObject* parent = nullptr);
    ~CuepointCaller() override;

    void setSources(Sources sources);
    // Replaces the synthesiser (tests); called on a worker thread.
    void setSynthesizer(std::function<std::optional<Speech>(const QString& text)> synthesize);

    bool muted() const { return m_muted; }
    void setMuted(bool muted);
    const QString& lastCall() const { return m_lastCall; }
    const QString& nextName() const { return m_nextName; }
    const QSet<QString>& fired() const { return m_fired; }
    bool isRendered(const QString& text) const { return m_voice.contains(text); }
    bool isRendering(const QString& text) const { return m_rendering.contains(text); }

    // Starts the 0.1 s tick (again: the old timer goes).
    void startTimer();
    void tick();
    std::optional<std::pair<double, QList<Beat>>> collectBeats() const;
    // The next cuepoint's go call at once, even when muted; all its calls count as made.
    void callNow();
    void say(const QString& text, bool force);
    void render(const QString& text, std::function<void(const std::vector<float>&)> done);
    void play(const std::vector<float>& samples);

    static std::vector<float> resample(const std::vector<float>& samples, double from, double to);
    // Seconds plus frames at 25 per second of a timecode text; none when it does not read.
    static std::optional<double> timecodeSecondsWithFrames(const QString& text, double frameRate);

signals:
    void mutedChanged();
    void lastCallChanged();
    void nextNameChanged();
    // A rendering finished and its samples are kept.
    void rendered(const QString& text);

private:
    void setNextName(const QString& name);

    Sources m_sources;
    std::function<std::optional<Speech>(const QString&)> m_synthesize;
    bool m_muted = false;
    QString m_lastCall;
    QString m_nextName;
    QTimer* m_timer = nullptr;
    QSet<QString> m_fired;
    std::optional<double> m_lastClock;
    QHash<QString, std::vector<float>> m_voice;
    QSet<QString> m_rendering;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

}  // namespace corvallet
