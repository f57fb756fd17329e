#pragma once

#include "export/RecordingSectionExport.h"
#include "foundation/Expected.h"
#include "model/LTCSection.h"
#include "model/SidecarData.h"
#include "platform/media/MovieFileType.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace corvallet {

class UserDefaults;

// Cuts LTC sections of a recording out as clips, each widened by a lead-in
// and a lead-out and carrying the recording's cue metadata for its range: one
// clip to a destination the user picks, or a batch into a folder under
// generated names that never replace a file. The player owns one and forwards
// to it. Main thread; the cutting runs on a worker.
class LTCSectionClipExporter {
public:
    using ExportItem = std::pair<LTCSection, int>;  // section and its 0-based index
    using Progress = std::function<void(int done, int total)>;

    struct Range {
        double start = 0;
        double end = 0;
        bool operator==(const Range&) const = default;
    };

    struct Host {
        // The recording loaded in the player, its published duration.
        std::function<std::optional<QString>()> loadedURL;
        std::function<double()> duration;
        // False when the recording's file is missing (the check publishes its own notice).
        std::function<bool(const QString& path)> checkSourceAvailable;
        // The recording's cue metadata; none when there is none or the cue
        // manager is gone. Called on the worker: it may only read files.
        std::function<std::optional<SidecarData>(const QString& path)> loadSidecar;
        // The save panel: may create folders, proposes the name, accepts the
        // type; none when the user cancelled.
        std::function<QCoro::Task<std::optional<QString>>(QString proposedName, MovieFileType type)> chooseDestination;
        // Embeds a clip's cue metadata in an MP4 movie; none leaves MP4 clips
        // without it (QuickTime clips get their "_cues.json" sidecar anyway).
        std::function<void(const SidecarData& sidecar, const QString& movie)> attachCueMetadata;
        // Default: the "corvallet.export.videoMode" setting holds "hevc".
        std::function<bool()> exportVideoModeIsHEVC;
    };

    // Blocking, on the worker: the section export of the export subsystem
    // over the section clip writer. Replaceable for tests.
    using SectionExport =
        std::function<Expected<void>(const RecordingSectionExport::Request& request, const std::optional<SidecarData>& sidecar)>;

    explicit LTCSectionClipExporter(Host host);

    void setSectionExport(SectionExport sectionExport);

    // "Act1_TC2_10-02-03-04.mov" for the section with index 1 starting at
    // 10:02:03:04 in Act1.mov.
    static QString clipFileName(const QString& source, int index, const QString& startLTC);
    // The section widened by the lead-in and lead-out (negative ones count as
    // 0), from 0 and, when the duration is known, up to it.
    static Range clipRange(const LTCSection& section, double leadIn, double leadOut, std::optional<double> duration);
    // `name`, else its stem with "_2", "_3", ... until the name is neither in
    // `used` nor a file in `folder`; added to `used`. Reads the folder.
    static QString uniqueClipName(const QString& folder, const QString& name, QSet<QString>& used);
    // MPEG-4 for an "mp4" source (any case), QuickTime otherwise.
    static MovieFileType savePanelFileType(const QString& source);
    static bool exportVideoModeIsHEVC(const UserDefaults& defaults);

    // One clip to a destination from the save panel. Nothing happens without
    // a recording, with its file missing or when the panel is cancelled.
    // `sourceFile` other than the loaded recording: its own duration limits
    // the range when it can be read.
    QCoro::Task<Expected<void>> exportLTCSection(LTCSection section, int index, std::optional<QList<int>> trackPair,
                                                 std::optional<QString> sourceFile, double leadIn, double leadOut);
    // The clips of `items` into `folder`, in item order; empty ranges are
    // skipped without a progress call. The first failure ends the batch (the
    // clips written stay).
    QCoro::Task<Expected<QStringList>> exportLTCSections(QList<ExportItem> items, QString folder,
                                                         std::optional<QList<int>> trackPair, Progress progress,
                                                         double leadIn, double leadOut);

private:
    static RecordingSectionExport::Request requestFor(const Host& host, const QString& source,
                                                      const std::optional<QList<int>>& trackPair, bool dualMono,
                                                      const Range& range);

    Host m_host;
    SectionExport m_sectionExport;
};

}  // namespace corvallet
