#pragma once

#include "library/LibraryImportItem.h"
#include "library/OtherFileMeta.h"
#include "library/TakeCueDocument.h"
#include "library/TakeFileReader.h"

#include <QHash>
#include <QList>
#include <QUrl>
#include <QUuid>

namespace corvallet {

class AppState;
class OtherFileMetaIndex;
class ProjectManager;
class RecordingLibraryManager;
struct ProjectRecording;

// What the running application hands the recording library and the index of
// other files: how a take's cue document and content flags are read (the
// cue metadata readers of the movie files), whether a take is being recorded,
// the project's video folder, the project's recordings for the one-time
// import, and the application becoming active.
//
// Every reader here runs on the library's worker threads and reads files;
// the installers run on the main thread.
class AppLibraryLinks {
public:
    AppLibraryLinks() = delete;

    // The copies of the cue document inside a movie: the latest appended
    // cue box, then the metadata item read through the box tool.
    static TakeCueDocument::InFileReaders inFileReaders();
    // Cue document, content flags and position file of a take.
    static TakeFileReader takeFileReader();
    // What a file outside the library carries, read the way the project
    // reads its takes (appended box, sidecars, embedded item).
    static OtherFileMeta otherFileContent(const QString& path);
    // The project's recordings as the one-time import reads them, each with
    // its file as the project found it (`files`, ProjectManager::resolveRecordingURLs).
    static QList<LibraryImportItem> importItems(const QList<ProjectRecording>& recordings,
                                                const QHash<QUuid, QUrl>& files);

    // Once per library and index (later calls do nothing): the readers, and
    // the application becoming active refreshing the library's bookmarks.
    static void prepare(RecordingLibraryManager& library, OtherFileMetaIndex& index);
    // Pickup and index reading pause while a take records (false once the
    // state is gone); each call replaces the closures set before.
    static void installPauses(RecordingLibraryManager& library, OtherFileMetaIndex& index, AppState& state);
    // The library's scans also visit the open project's external video
    // folder (without subfolders); replaces the closure set before.
    static void installExtraScanFolders(RecordingLibraryManager& library, ProjectManager& project);
    // As a quit goes on: the change to the last prepared library that waits
    // for its save debounce starts its write now, so a take added just
    // before quitting is kept; the quit waits for that write among the
    // user's files being written (UserFileWrites), never on the main thread.
    // Nothing when no library was prepared.
    static void startSaveAtQuit();
    // As the process ends: the same, and waited for (a change made after the
    // quit's wait; normally there is nothing left to wait for).
    static void flushAtQuit();
};

}  // namespace corvallet
