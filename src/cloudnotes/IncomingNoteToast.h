#pragma once

#include "model/NoteCategory.h"

#include <QString>
#include <QUuid>

namespace corvallet {

// A crew note that arrived from the cloud live-notes service while a take
// runs, as the live screen's toast shows it. Equal when all five fields are.
struct IncomingNoteToast {
    QUuid id;
    QString author;
    NoteCategory category = NoteCategory::general;
    double videoTimestamp = 0;  // seconds into the take (not shown)
    QString text;

    bool operator==(const IncomingNoteToast&) const = default;
};

}  // namespace corvallet
