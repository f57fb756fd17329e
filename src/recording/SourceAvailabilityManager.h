#pragma once

#include "model/AppStateTypes.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace corvallet {

class Scheduler;
class Timer;
class UserDefaults;

// Watches that the sources a show is recorded from are still there: the
// programme camera or NDI source, the LTC input, the program audio device,
// each enabled track's input device and each visible second feed. It compares
// the expected identifiers (the defaults' expected-source keys and the current
// settings, read afresh on every evaluation) with what is present, publishes
// what is missing for the warning bar, raises an alert for a source that drops
// while armed, reports every drop and return, and switches back to an
// expected programme camera, NDI source, LTC or program device that is present
// again under its stored identifier. Main thread.
//
// The managers it reads and drives live above this library, so the wiring
// installs `sources` (a snapshot of them; none while any is gone) and
// `actions`.
class SourceAvailabilityManager : public QObject {
    Q_OBJECT

public:
    enum class Kind { camera, ndi, audioInput };

    struct Slot {
        enum class Case { track, pip, programVideo, ltc, pgmAudio };
        Case kind = Case::programVideo;
        QUuid id;  // the track or overlay widget, for track and pip
        bool operator==(const Slot& other) const
        {
            return kind == other.kind && ((kind != Case::track && kind != Case::pip) || id == other.id);
        }
    };

    struct MissingSource {
        Slot slot;
        QString id;
        QString title;
        QString expectedName;
        Kind kind = Kind::camera;
        bool operator==(const MissingSource&) const = default;
    };

    // What the camera, NDI and audio managers and the application state
    // show at one moment.
    struct Sources {
        struct Camera {
            QString uniqueID;
            bool connected = true;
        };
        struct Track {
            QUuid id;
            QString name;
            bool isEnabled = true;
            std::optional<QString> deviceUID;
        };
        struct SecondFeed {  // a visible video-source widget of the preset in use
            QUuid id;
            bool isNDI = false;
            QString pipDeviceID;
            QString pipNDIName;
        };

        VideoSourceMode videoSourceMode = VideoSourceMode::camera;
        QList<Camera> availableCameras;
        std::optional<Camera> videoInput;  // the programme capture's device
        std::optional<QString> selectedNDISourceName;
        QStringList ndiSources;
        bool ndiConnected = false;
        QStringList inputDeviceUIDs;
        std::optional<QString> ltcDeviceUID;
        // "Same as Default" chosen for the LTC input: no LTC device is
        // expected, the last chosen one is neither missed nor assigned back.
        bool ltcSameAsDefault = false;
        std::optional<QString> pgmDeviceUID;
        QList<Track> tracks;
        QList<SecondFeed> secondFeeds;
    };

    struct Actions {
        std::function<void()> refreshCameras;
        std::function<void()> refreshAudioDevices;
        std::function<void(const QString& uniqueID)> rebuildCamera;
        std::function<void(const QString& name, bool autoReconnect)> connectNDI;
        std::function<void(const QString& uid)> assignLTCDevice;
        std::function<void(const QString& uid)> assignProgramDevice;
        // "aux audio restart" on the camera manager's session queue.
        std::function<void(const QString& uid)> restartAuxAudio;
        // Each poll: captures that give no sound while their source is
        // there are opened again (on the camera manager's session queue).
        std::function<void()> reopenSilentCaptures;

        // The operator's reassignments. Programme video: the source mode set
        // and stored, then the camera rebuilt on the device, or the NDI
        // source connected without automatic reconnect.
        std::function<void(const QString& uniqueID)> useCameraForProgramVideo;
        std::function<void(const QString& name)> useNDIForProgramVideo;
        std::function<void(int trackIndex, const QString& uid)> setTrackDeviceUID;
        // In the selected overlay preset unless it is the built-in default.
        std::function<void(const QUuid& widget, bool isNDI, const QString& deviceID, const QString& ndiName)>
            setSecondFeed;
    };

    // `defaults` and `scheduler` (none: the main thread's) must outlive it.
    explicit SourceAvailabilityManager(UserDefaults& defaults, Scheduler* scheduler = nullptr,
                                       QObject* parent = nullptr);
    ~SourceAvailabilityManager() override;

    // Installs the readers and actions, starts the 5-second poll and
    // evaluates once. The wiring calls evaluate() on every relevant change.
    void attach(std::function<std::optional<Sources>()> sources, Actions actions);
    bool isAttached() const { return bool(m_sources); }
    void evaluate();
    // Disarms, evaluates, and arms 2 seconds later unless rearmed meanwhile.
    void rearm();

    const QList<MissingSource>& missing() const { return m_missing; }
    // The warning bar's reassignments; each logs (category "devices") and
    // rearms. A track UUID that no track has does nothing at all.
    void reassignProgramVideoToCamera(const QString& uniqueID, const QString& localizedName);
    void reassignProgramVideoToNDI(const QString& name);
    void reassignLTC(const QString& uid, const QString& name);
    void reassignProgramAudio(const QString& uid, const QString& name);
    void reassignTrack(const QUuid& track, const QString& uid, const QString& name);
    void reassignSecondFeedToCamera(const QUuid& widget, const QString& uniqueID, const QString& localizedName);
    void reassignSecondFeedToNDI(const QUuid& widget, const QString& name);

    const std::set<QString>& dismissedIDs() const { return m_dismissedIDs; }
    void dismiss(const QString& id);
    const std::optional<QString>& alertMessage() const { return m_alertMessage; }
    void clearAlert();
    const std::optional<QString>& alertSourceID() const { return m_alertSourceID; }
    bool isArmed() const { return m_armed; }

signals:
    // A watched source dropped (`disconnected`) or came back.
    void sourceChanged(const QString& title, bool isAudio, bool disconnected);
    void missingChanged();
    void dismissedIDsChanged();
    void alertMessageChanged();

private:
    struct Dropped {
        QString title;
        bool isAudio = false;
    };
    QString stored(const QString& key) const;
    QList<MissingSource> missingIn(const Sources& sources) const;
    void restoreExpectedSources(const Sources& sources);
    void poll();
    void reassigned(const QString& message);

    UserDefaults& m_defaults;
    Scheduler& m_scheduler;
    std::function<std::optional<Sources>()> m_sources;
    Actions m_actions;
    std::unique_ptr<Timer> m_timer;
    QList<MissingSource> m_missing;
    std::set<QString> m_dismissedIDs;
    std::optional<QString> m_alertMessage;
    std::optional<QString> m_alertSourceID;
    QMap<QString, Dropped> m_droppedInfo;
    std::set<QString> m_lastMissingIDs;
    bool m_armed = false;
    int m_armGeneration = 0;
};

}  // namespace corvallet
