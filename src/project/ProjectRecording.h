#pragma once

#include "foundation/Json.h"
#include "project/ShowRunTimes.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace corvallet {

// One recording listed in the project: its movie file (by a path relative to
// the project folder and by a bookmark) and what its cue metadata holds.
struct ProjectRecording {
    QUuid id = QUuid::createUuid();
    QByteArray bookmarkData;
    QString relativePath;
    QString filename;
    std::optional<QString> showName;
    std::optional<QDateTime> recordingDate;
    bool hasCues = false;
    bool hasLXCues = false;
    bool hasQLabCues = false;
    bool hasTimecode = false;
    bool hasNotes = false;
    std::optional<bool> hasPosition;
    std::optional<bool> hasMillumin;
    std::optional<bool> hasPixera;
    std::optional<bool> hasDisguise;
    std::optional<QString> note;
    QDateTime date;  // the distant past when unknown
    qint64 size = 0;
    std::optional<ShowRunTimes> runTimes;
    std::optional<QList<double>> lightingCueNumbers;
    std::optional<QString> sessionKey;
    std::optional<QString> takeLabel;
    std::optional<QString> takeNote;

    ProjectRecording();
    bool operator==(const ProjectRecording&) const = default;

    // The movie file is the relative path against the project's folder when
    // something exists there, else the bookmark when it resolves to an
    // existing item. The two looks read different folders (the bookmark's is
    // another drive at times), so each runs on its own folder's queue
    // (ProjectLibraryList::resolveURLs).
    std::optional<QUrl> inProjectFolder(const QUrl& projectFolder) const;
    std::optional<QUrl> byBookmark() const;

    // When the take was made, as the library lists and orders it: its
    // recording date, else the date it was filed (a take from before
    // recording dates were kept); none when neither is known.
    std::optional<QDateTime> madeAt() const;

    // Faults are recorded on the reader's document.
    static ProjectRecording readJson(const JsonReader& reader);
    QJsonObject toJson() const;
};

}  // namespace corvallet
