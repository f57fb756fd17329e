#pragma once

#include "model/NDIOutputSource.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvallet {

class AudioBuffer;
class Clock;
class SerialQueue;
class UserDefaults;
class VideoFrame;

// Publishes a picture of the application, with optional sound and the
// operator's stage message drawn on it, as one NDI source on the network.
// The NDI runtime (NDIRuntime, shared with the receivers) is loaded and
// initialised once, at construction; without it the manager stays
// unavailable for the life of the process.
//
// Threads:
// - main thread: construction, start, stop, the settings setters and the
//   published state; it never waits for the runtime;
// - "com.corvallet.ndi.send" (SerialQueue): loading the runtime, creating
//   and destroying the sender; results reach the main thread in order;
// - producers: sendVideo on the thread that delivers the frame (the
//   recorder's writer queue, the playback clock), sendLiveAudio and
//   sendPlaybackAudio on the audio threads. Each send is synchronous.
// Video sends are serialised among themselves (they share the message
// scratch buffer), and the sender is destroyed only between sends: the
// destroy on the send queue takes the same locks, so neither the main thread
// nor a producer ever waits for more than one send.
class NDISendManager : public QObject {
    Q_OBJECT
    struct Core;

    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY isAvailableChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY isSendingChanged)

public:
    static constexpr const char* kDefaultSourceName = "Corvallet Output";
    static constexpr const char* kCreateFailedText = "Failed to create NDI sender";

    // The stage message drawn on the picture.
    struct Message {
        QString text;
        QString colorHex;  // six hexadecimal digits, optionally after "#"
        bool flashes = false;
        bool operator==(const Message&) const = default;
    };

    // What the options point to must outlive the manager's queue, which
    // finishes its teardown after the destructor returned.
    struct Options {
        UserDefaults* defaults = nullptr;
        // Where the runtime is looked for; NDIRuntime::candidatePaths() by default.
        std::optional<QStringList> libraryCandidates;
        // The host clock that paces a flashing message; the system clock by default.
        const Clock* clock = nullptr;
    };

    explicit NDISendManager(Options options, QObject* parent = nullptr);
    ~NDISendManager() override;

    // The name a start announces: the field trimmed of white space and line
    // breaks, or "Corvallet Output" when that leaves nothing.
    static QString announcedName(const QString& field);

    // Published (main thread).
    bool isAvailable() const { return m_isAvailable; }
    bool isSending() const { return m_isSending; }
    const std::optional<QString>& sendError() const { return m_sendError; }
    NDIOutputSource source() const { return m_source; }
    bool audioEnabled() const { return m_audioEnabled; }
    bool showMessages() const { return m_showMessages; }

    // Main thread. start creates the sender under `name` (on the send queue;
    // isSending follows once it exists); nothing happens unless the runtime
    // is available, no sender exists or is being made, and the runtime can
    // create one. stop ends sending at once and destroys the sender off the
    // main thread.
    void start(const QString& name);
    void stop();

    // Main thread. The output; saveSource stores it (the picker and the
    // remote control call it after every change).
    void setSource(NDIOutputSource source);
    void saveSource();
    // Main thread; stored at once.
    void setAudioEnabled(bool enabled);
    void setShowMessages(bool show);

    // Any thread: the stage message now standing (none: no message).
    void setCurrentMessage(std::optional<Message> message);

    // What the producers hold: the sending paths, usable from any thread and
    // safe after the manager is gone (they then send nothing).
    class Feed {
    public:
        // One BGRA frame, with the stage message drawn on a copy when one is
        // to be shown; the caller's frame is never changed.
        void sendVideo(const VideoFrame& frame) const;
        // One buffer of programme sound.
        void sendLiveAudio(const AudioBuffer& buffer) const;
        // One chunk of playback sound, one array per channel (at most the
        // first two channels are sent).
        void sendPlaybackAudio(const std::vector<std::vector<float>>& channels, double sampleRate) const;

        // Which feeds the wiring lets through.
        bool wantsLiveComposite() const;
        bool wantsLiveAudio() const;
        bool wantsPlaybackAudio() const;

    private:
        friend class NDISendManager;
        explicit Feed(std::shared_ptr<Core> core) : m_core(std::move(core)) {}
        std::shared_ptr<Core> m_core;
    };
    Feed feed() const { return Feed(m_core); }

    void sendVideo(const VideoFrame& frame) { feed().sendVideo(frame); }
    void sendLiveAudio(const AudioBuffer& buffer) { feed().sendLiveAudio(buffer); }
    void sendPlaybackAudio(const std::vector<std::vector<float>>& channels, double sampleRate)
    {
        feed().sendPlaybackAudio(channels, sampleRate);
    }

    // Main thread: which feeds are wanted (the wiring decides from the mode,
    // the output, the sending state and the sound switch).
    void setWants(bool liveComposite, bool liveAudio, bool playbackAudio);

signals:
    void isAvailableChanged();
    void isSendingChanged();
    void sendErrorChanged();
    void sourceChanged();
    void audioEnabledChanged();
    void showMessagesChanged();

private:
    void setSending(bool sending);
    void setSendError(std::optional<QString> error);

    std::shared_ptr<Core> m_core;
    std::shared_ptr<SerialQueue> m_queue;
    UserDefaults* m_defaults = nullptr;

    // Published (main thread).
    bool m_isAvailable = false;
    bool m_isSending = false;
    std::optional<QString> m_sendError;
    NDIOutputSource m_source = NDIOutputSource::corvalletLive;
    bool m_audioEnabled = true;
    bool m_showMessages = false;

    // Main thread: a create on its way, and which start it answers.
    bool m_starting = false;
    std::uint64_t m_startToken = 0;
};

}  // namespace corvallet
