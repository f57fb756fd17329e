/*
 * Connects the recording library and the other-file index to application services by handing them
 * closures, so neither has to reach into the application itself. prepare() installs the readers
 * and remembers the library; the two quit functions later act on that remembered library, so they
 * do nothing unless prepare() has run. The pause and scan-folder closures hold weak pointers and
 * look up their answer at each call, which lets them follow later changes and outlast the objects
 * they ask.
 */
#include "app/links/AppLibraryLinks.h"

#include "appstate/AppState.h"
#include "cues/AppendedCueMetadata.h"
#include "cues/EmbeddedCueMetadataStore.h"
#include "library/LibraryRecording.h"
#include "library/OtherFileMetaIndex.h"
#include "library/RecordingLibraryManager.h"
#include "library/TakeContentSummary.h"
#include "model/SidecarData.h"
#include "project/ProjectManager.h"
#include "project/ProjectRecording.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>

namespace corvallet {

namespace {

// Marks a library or index whose application links are in place.
constexpr const char* kAppLibraryLinked = "corvalletAppLinked";

QPointer<RecordingLibraryManager>& appLibraryPrepared()
{
    // Being a QPointer, this turns null when the library is destroyed, so a quit after that finds
    // nothing to save instead of a dangling pointer.
    static QPointer<RecordingLibraryManager> library;
    return library;
}

}  // namespace

TakeCueDocument::InFileReaders AppLibraryLinks::inFileReaders()
{
    TakeCueDocument::InFileReaders readers;
    readers.appendedLatest = [](const QString& moviePath) -> std::optional<SidecarData> {
        const auto latest = AppendedCueMetadata().latestVersion(moviePath);
        // Two layers of optional have to be passed: either one empty means no appended copy, and
        // the double dereference below is valid only after both checks.
        if (!latest || !*latest)
            return std::nullopt;
        return **latest;
    };
    readers.embeddedItem = [](const QString& moviePath) -> std::optional<SidecarData> {
        auto stored = EmbeddedCueMetadataStore().read(moviePath);
        if (!stored)
            return std::nullopt;
        return *std::move(stored);
    };
    return readers;
}

TakeFileReader AppLibraryLinks::takeFileReader()
{
    TakeFileReader reader;
    // The readers are captured by value, so the returned closure depends on nothing from this call
    // and can be copied to other threads.
    reader.loadCueDocument = [readers = inFileReaders()](const QString& moviePath) {
        return TakeCueDocument::load(moviePath, readers);
    };
    reader.applyContentSummary = [](const SidecarData& document, const QString& moviePath, LibraryRecording& entry) {
        const TakeContentSummary summary = TakeContentSummary::of(document, moviePath);
        entry.hasCues = summary.hasCues;
        entry.hasLXCues = summary.hasLXCues;
        entry.hasQLabCues = summary.hasQLabCues;
        entry.hasTimecode = summary.hasTimecode;
        entry.hasPosition = summary.hasPosition;
        entry.hasMillumin = summary.hasMillumin;
        entry.hasPixera = summary.hasPixera;
        entry.hasDisguise = summary.hasDisguise;
    };
    reader.hasPositionFile = [](const QString& moviePath) {
        return QFileInfo::exists(TakeContentSummary::positionFilePath(moviePath));
    };
    return reader;
}

OtherFileMeta AppLibraryLinks::otherFileContent(const QString& path)
{
    // The summary has no position flag copied here, unlike the take reader above, which fills
    // hasPosition.
    const RecordingContentSummary summary = ProjectManager::recordingContentSummary(QUrl::fromLocalFile(path));
    OtherFileMeta meta;
    meta.hasNotes = summary.hasNotes;
    meta.hasCues = summary.hasCues;
    meta.hasLX = summary.hasLXCues;
    meta.hasQLab = summary.hasQLabCues;
    meta.hasMillumin = summary.hasMillumin;
    meta.hasPixera = summary.hasPixera;
    meta.hasDisguise = summary.hasDisguise;
    meta.hasTimecode = summary.hasTimecode;
    return meta;
}

QList<LibraryImportItem> AppLibraryLinks::importItems(const QList<ProjectRecording>& recordings,
                                                      const QHash<QUuid, QUrl>& files)
{
    QList<LibraryImportItem> items;
    items.reserve(recordings.size());
    for (const ProjectRecording& recording : recordings) {
        LibraryImportItem item;
        // A recording without an entry in `files`, or with a URL that is not a local file, is
        // still appended, with its path left at the default. Three recordings with one file found
        // therefore give three items in the same order, one of them with a path.
        if (const auto url = files.constFind(recording.id); url != files.cend() && url->isLocalFile())
            item.path = url->toLocalFile();
        item.filename = recording.filename;
        item.showName = recording.showName;
        item.recordingDate = recording.recordingDate;
        item.hasCues = recording.hasCues;
        item.hasLXCues = recording.hasLXCues;
        item.hasQLabCues = recording.hasQLabCues;
        item.hasTimecode = recording.hasTimecode;
        item.note = recording.note;
        item.size = recording.size;
        items.append(std::move(item));
    }
    return items;
}

void AppLibraryLinks::prepare(RecordingLibraryManager& library, OtherFileMetaIndex& index)
{
    // Set ahead of the marks, so preparing an already linked library again still makes it the one
    // saved at quit.
    appLibraryPrepared() = &library;
    // The mark lives on the object itself, so a newly created library gets its own links, while a
    // repeated call cannot add a second connection that would report each activation twice.
    if (!library.property(kAppLibraryLinked).toBool()) {
        library.setProperty(kAppLibraryLinked, true);
        library.setTakeFileReader(takeFileReader());
        // Coming back to the application follows takes moved meanwhile.
        if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            // The application object must exist by the first call for a library: without it this
            // step is skipped, and the mark already set keeps later calls from making it up. With
            // the library as context, the connection ends when the library is destroyed.
            QObject::connect(application, &QGuiApplication::applicationStateChanged, &library,
                             [weak = QPointer<RecordingLibraryManager>(&library)](Qt::ApplicationState state) {
                                 if (weak && state == Qt::ApplicationActive)
                                     weak->applicationBecameActive();
                             });
        }
    }
    // Checked apart from the library, so a new index paired with an already linked library still
    // gets its reader.
    if (!index.property(kAppLibraryLinked).toBool()) {
        index.setProperty(kAppLibraryLinked, true);
        index.setContentReader(&AppLibraryLinks::otherFileContent);
    }
}

void AppLibraryLinks::startSaveAtQuit()
{
    if (RecordingLibraryManager* library = appLibraryPrepared())
        library->startPendingSave();
}

void AppLibraryLinks::flushAtQuit()
{
    if (RecordingLibraryManager* library = appLibraryPrepared())
        library->flushPendingSave();
}

void AppLibraryLinks::installPauses(RecordingLibraryManager& library, OtherFileMetaIndex& index, AppState& state)
{
    const QPointer<AppState> weakState(&state);
    // Both setters receive the same closure, so pickup and index reading always judge the
    // recording state by the same rule.
    const auto recording = [weakState] { return weakState && weakState->isRecording(); };
    library.setIsPickupPaused(recording);
    index.setIsPaused(recording);
}

void AppLibraryLinks::installExtraScanFolders(RecordingLibraryManager& library, ProjectManager& project)
{
    library.setExtraScanFolders([weakProject = QPointer<ProjectManager>(&project)] {
        QStringList folders;
        if (weakProject && weakProject->externalVideoFolder() && weakProject->externalVideoFolder()->isLocalFile())
            folders.append(weakProject->externalVideoFolder()->toLocalFile());
        return folders;
    });
}

}  // namespace corvallet
