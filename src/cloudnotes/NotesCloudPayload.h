#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace corvallet {

class AppState;
class CueManager;
class ProjectManager;

// The show state that the hosting computer pushes to the cloud notes service:
// show and session, timecode, cues, the take's notes, department tables, the
// PINs and the stage display's show-state entries. Built afresh from the live
// objects on every call; it keeps nothing between builds. Main thread.
class NotesCloudPayload {
public:
    static constexpr int kMaxNotes = 400;
    static constexpr int kMaxCueFires = 60;

    struct Sources {
        QPointer<AppState> appState;
        QPointer<CueManager> cueManager;
        QPointer<ProjectManager> projectManager;
        bool snapshotsShared = true;
        std::optional<double> recordingStartedAtEpoch;
        QString writerId;
    };

    // Services installed by the wiring (each optional).
    void setMediaCueFallbackProvider(std::function<std::optional<QString>()> provider)
    {
        m_mediaCueFallbackProvider = std::move(provider);
    }
    void setShowStateProvider(std::function<QVariantMap()> provider) { m_showStateProvider = std::move(provider); }
    // The stage display and live notes PINs, through their servers' own
    // accessors (the PINs live in the secret store).
    void setPinProviders(std::function<QString()> stagePin, std::function<QString()> lanPin)
    {
        m_stagePinProvider = std::move(stagePin);
        m_lanPinProvider = std::move(lanPin);
    }
    // The media cue text when the application state has none; none while
    // no provider is installed.
    std::optional<QString> mediaCueFallback() const
    {
        return m_mediaCueFallbackProvider ? m_mediaCueFallbackProvider() : std::nullopt;
    }

    QJsonObject build(const Sources& sources, double nowEpoch) const;

    // Hashes compared within one run only; see the push loop.
    static std::optional<quint64> notesSignature(const QJsonObject& payload);
    // The department tables the service shows notes with: twelve entries
    // each, keyed by department. A stored colour is sent as stored (blank
    // too); a name or icon only when it is not blank, and then untrimmed.
    static QJsonObject departmentColorsForCloud();
    static QJsonObject departmentLabelsForCloud();
    static QJsonObject departmentIconsForCloud();
    static std::optional<quint64> materialSignature(const QJsonObject& payload);

private:
    std::function<std::optional<QString>()> m_mediaCueFallbackProvider;
    std::function<QVariantMap()> m_showStateProvider;
    std::function<QString()> m_stagePinProvider;
    std::function<QString()> m_lanPinProvider;
};

}  // namespace corvallet
