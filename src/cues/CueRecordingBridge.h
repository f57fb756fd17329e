#pragma once

#include "model/CueSource.h"

#include <QPointer>
#include <QString>

#include <optional>

namespace corvallet {

class AppState;
class CueManager;

// Turns what the media-server links report (QLab, Millumin, disguise, Pixera)
// into cues and show events of the take being recorded, and closes the cue
// still open on a server when its next one starts. Holds the application
// state and the cue manager weakly. Main thread only; the links deliver their
// events there.
class CueRecordingBridge {
public:
    CueRecordingBridge(AppState* appState, CueManager* cueManager);

    // QLab
    void qlabCueStarted(const QString& id, const QString& number, const QString& name,
                        const std::optional<QString>& instanceID, const std::optional<QString>& instanceLabel);
    void qlabCueStopped(const QString& id);
    // Also after the recording stopped: a late name still reaches the cue.
    void qlabCueNameResolved(const QString& id, const QString& name, const QString& numberText);

    // Millumin
    void milluminColumnLaunched(int column, const QString& name);
    void milluminColumnDuration(int column, double seconds);
    void milluminColumnStopped(int column);

    // disguise
    void disguiseSectionStarted(const QString& name);
    void disguiseSectionDuration(const QString& name, double seconds);
    void disguiseTransportChanged(const QString& playMode);

    // Pixera
    void pixeraCueFired(std::optional<double> number, const QString& name);
    void pixeraStopped();

    const std::optional<QString>& openMilluminUID() const { return m_openMilluminUID; }
    const std::optional<QString>& openDisguiseUID() const { return m_openDisguiseUID; }
    const std::optional<QString>& openPixeraUID() const { return m_openPixeraUID; }

    // The whole trimmed text as a C-locale floating-point number; not a
    // number, infinite or NaN give none before clamping is applied.
    static std::optional<double> parseNumber(const QString& text);
    // Infinite and NaN become 0; others are clamped to ±1e9.
    static double clampCueNumber(double value);

private:
    bool recording() const;
    double videoTime() const;
    QString currentTimecode() const;
    void logLine(const QString& text) const;
    // A page-1 cue from a media server, stamped now.
    void addMediaCue(double cueNumber, const QString& label, CueSource source, const QString& uid);

    QPointer<AppState> m_appState;
    QPointer<CueManager> m_cueManager;
    std::optional<QString> m_openMilluminUID;
    std::optional<QString> m_openDisguiseUID;
    std::optional<QString> m_openPixeraUID;
};

}  // namespace corvallet
