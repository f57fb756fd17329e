#pragma once

#include "library/TimecodeIndex.h"
#include "model/SidecarData.h"
#include "model/TimecodeSection.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// One build of the timecode tab's index: reads each file's sidecar once and
// lines the files up by show timecode. Among the other files, one whose
// sidecar names another show (letters and digits compared, case aside) is
// left out; the project's own takes always count. Runs on the calling thread
// (the list runs it on the thread pool) on its own copies.
class LibraryTimecodeIndexBuild {
public:
    LibraryTimecodeIndexBuild() = delete;

    using ReadSidecar = std::function<std::optional<SidecarData>(const QString& moviePath)>;

    // `entries` holds the project's takes first (`projectEntries` of them),
    // then the other files. `showName` is the open show's, empty for none.
    static TimecodeIndex::Result run(const QList<TimecodeIndex::Entry>& entries, int projectEntries,
                                     const QList<TimecodeSection>& sections, const QString& showName,
                                     const ReadSidecar& readSidecar);
};

}  // namespace corvallet
