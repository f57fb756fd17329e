#pragma once

#include "model/TimecodeSection.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvallet {

struct NotesCloudSession;

// The show's director index read back: the account's shows, a show's index
// and one recording's cues and markers, the live cuepoints of the session
// show, and the playback poll's director step that brings published cues,
// markers and cuepoints into the recording under review (only adding, with
// back-off after failures). NotesCloudClient owns it and forwards to it.
class NotesCloudDirectorPull : public QObject {
    Q_OBJECT

public:
    // One recording of a show's index, identified by its start.
    struct CloudDirRecording {
        double recordingStartedAt = 0;
        QString sessionName;
        QString showNumberLabel;
        bool isGuide = false;
        bool operator==(const CloudDirRecording&) const = default;
        // The session name ("Recording" when empty), then the show number.
        QString displayName() const;
    };
    struct CloudDirCue {
        QString id;
        QString numberLabel;
        QString label;
        QString category;
        double videoTimestamp = 0;
        QString ltc;
        bool operator==(const CloudDirCue&) const = default;
    };
    // A marker or, with isCuepoint, a cuepoint.
    struct CloudDirMarker {
        QString id;
        QString text;
        double videoTimestamp = 0;
        QString ltc;
        bool isCuepoint = false;
        bool operator==(const CloudDirMarker&) const = default;
    };
    struct CloudShow {
        QString code;
        QString showName;
        QString role;
        bool operator==(const CloudShow&) const = default;
    };
    struct DirectorIndex {
        QList<CloudDirRecording> recordings;
        QList<TimecodeSection> sections;
        QList<CloudDirMarker> cuepoints;
    };
    struct DirectorCues {
        QList<CloudDirCue> cues;
        QList<CloudDirMarker> markers;
    };

    explicit NotesCloudDirectorPull(NotesCloudSession& session, QObject* parent = nullptr);

    const QList<QVariantMap>& liveCuepoints() const { return m_liveCuepoints; }
    void setLiveCuepoints(QList<QVariantMap> cuepoints);
    void refreshLiveCuepoints();
    static std::optional<double> cuepointSeconds(const QString& ltc);
    void setActivePlayback(const std::optional<QString>& code, const std::optional<QDateTime>& recordingStart);

    QCoro::Task<std::optional<QJsonObject>> fetchDirectorJSON(QString code, QStringList segments,
                                                              QList<QPair<QString, QString>> query = {});
    QCoro::Task<std::optional<DirectorIndex>> fetchDirectorIndex(QString code);
    QCoro::Task<std::optional<DirectorCues>> fetchDirectorCues(QString code, double recordingStart);
    QCoro::Task<std::optional<QList<CloudShow>>> fetchMyShows();

    QCoro::Task<void> pullDirectorDataForPlayback();
    int failures() const { return m_failures; }
    std::optional<double> nextAttempt() const { return m_nextAttempt; }
    const std::optional<QDateTime>& pulledMarkersFor() const { return m_pulledMarkersFor; }
    void importCloudCues(const QJsonArray& cues);
    void importDirectorMarkers(const QJsonArray& markers);
    bool mergeShowCuepoints(const QList<CloudDirMarker>& cuepoints);

signals:
    void liveCuepointsChanged();

private:
    static bool alive(const QPointer<NotesCloudDirectorPull>& self);

    NotesCloudSession& m_session;
    QList<QVariantMap> m_liveCuepoints;
    int m_failures = 0;
    std::optional<double> m_nextAttempt;
    std::optional<QDateTime> m_pulledMarkersFor;
};

}  // namespace corvallet
