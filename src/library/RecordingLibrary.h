#pragma once

#include "foundation/Expected.h"
#include "library/LibraryRecording.h"
#include "library/WatchedFolder.h"

#include <QByteArray>
#include <QList>

namespace corvallet {

// The whole "library.json": every take of the application-wide library and
// the watched folders. (The project folder has its own `RecordingLibrary`,
// the project's list of takes, hence the longer name here.)
//
// Reading is all or nothing: a missing required key, a value of the wrong
// type, an unknown session type, a malformed UUID, Base64 or date (dates are
// "yyyy-MM-ddTHH:mm:ssZ", whole seconds) fails the whole document. Unknown
// keys are ignored and not written back; "schemaVersion" is read, not used,
// and always written as 1.
struct RecordingLibrary {
    QList<LibraryRecording> recordings;
    QList<WatchedFolder> watchedFolders;
    qint64 schemaVersion = 1;
    bool migrated = false;

    // Pretty-printed with sorted keys; fails when a duration is not finite.
    Expected<QByteArray> encoded() const;
    static Expected<RecordingLibrary> decode(const QByteArray& bytes);
};

}  // namespace corvallet
