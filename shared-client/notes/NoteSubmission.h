#pragma once

#include <foundation/Expected.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace CorvalletKit {

// One crew note as the crew station writes it, queues it and sends it. The
// pair (clientId, clientEpoch) identifies it across resends, so a note sent
// again after a lost answer is the note the host already has.
struct NoteSubmission {
    QString clientId;
    QString text;
    QString category;
    QStringList extraCategories;
    std::optional<QString> author;
    std::optional<QString> authorRole;
    std::optional<QString> draftId;
    double clientEpoch = 0;
    std::optional<double> videoEpoch;
    std::optional<double> videoTimestamp;
    // The take the note was begun in (the host's id for it) and its time in
    // that take then: the host files it there however late it arrives.
    std::optional<QString> takeId;
    std::optional<double> takeTime;

    QString id() const { return clientId; }
    bool operator==(const NoteSubmission&) const = default;

    // A new note: a fresh upper-case UUID and the current time.
    static NoteSubmission make(QString text, QString category, QStringList extraCategories = {},
                               std::optional<QString> author = std::nullopt,
                               std::optional<QString> authorRole = std::nullopt,
                               std::optional<QString> draftId = std::nullopt);

    // The stored form (queue file, peer mesh): absent optionals left out,
    // "extraCategories" always written.
    QJsonObject toJson() const;
    // Needs clientId, text, category (strings), extraCategories (strings) and
    // clientEpoch (number); an optional of the wrong type fails too.
    static corvallet::Expected<NoteSubmission> fromJson(const QJsonObject& object);
};

// The host's answer when a note is started on a LAN host: the draft it opened
// and the timecode and cue it froze for the note.
struct NoteDraft {
    std::optional<QString> draftId;
    std::optional<QString> ltc;
    std::optional<QString> lastCueLabel;

    bool operator==(const NoteDraft&) const = default;
    // None when the bytes are not one JSON object.
    static std::optional<NoteDraft> fromJsonBytes(const QByteArray& bytes);
};

}  // namespace CorvalletKit
