#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

// One message of the show chat as the notes server hands it to crew pages.
struct NotesChatMessage {
    QString id;
    QString authorName;
    QString authorRole;
    QString department;
    QString body;
    double createdAtEpoch = 0;
    std::optional<QString> recordingId;
    std::optional<double> videoT;
    bool needsAck = false;
    bool pinned = false;
    QStringList acks;
};

// The show chat as the chat provider gives it: the switch, the change
// counter and every message, oldest first.
struct NotesChat {
    bool enabled = false;
    int seq = 0;
    QList<NotesChatMessage> messages;
};

}  // namespace corvallet
