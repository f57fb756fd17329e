#pragma once

#include "model/CueSource.h"
#include "project/ShowRunTimes.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

class NotesCloudDirectorPull;
class NotesCloudPayload;
struct NotesCloudSession;

// The show's director index written to the cloud: run times, each take's
// recording, cues, markers and sections, and the show's cuepoints (the live
// cuepoints read back after). NotesCloudClient owns it and forwards to it.
class NotesCloudDirectorPublish : public QObject {
    Q_OBJECT

public:
    NotesCloudDirectorPublish(const NotesCloudSession& session, const NotesCloudPayload& payload,
                              NotesCloudDirectorPull& pull, QObject* parent = nullptr);

    // The start of the last take (seconds since 1970); kept after it stops.
    std::optional<double> lastRecordingStartedAtEpoch() const { return m_lastRecordingStartedAtEpoch; }
    void setLastRecordingStartedAtEpoch(double epoch) { m_lastRecordingStartedAtEpoch = epoch; }

    void publishRunTimes(const ShowRunTimes& runTimes, const QString& sessionName, const QString& showName);
    void publishDirectorIndex(const QString& sessionName, const QString& showNumberLabel, bool dropFrame,
                              std::optional<double> recordingDate, double recordingStart, double duration,
                              double frameRate);
    void republishDirectorIndexForPlayback();
    void publishDirectorCuepoints();
    void publishDirectorSections();
    QString currentMediaCueText() const;
    static QString cueCategory(CueSource source);

private:
    static bool alive(const QPointer<NotesCloudDirectorPublish>& self);
    // POSTs a director-index body (detached, outcome discarded).
    void postDirectorBody(const QString& suffix, const QJsonObject& body, std::function<void()> after = {});

    const NotesCloudSession& m_session;
    const NotesCloudPayload& m_payload;
    NotesCloudDirectorPull& m_pull;
    std::optional<double> m_lastRecordingStartedAtEpoch;
};

}  // namespace corvallet
