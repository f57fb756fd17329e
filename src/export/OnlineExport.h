#pragma once

#include "export/ExportPasses.h"
#include "export/OnlineExportSettings.h"
#include "export/RecordingSectionExport.h"
#include "foundation/Expected.h"
#include "model/SidecarData.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

// The export entry: copies the stretch when nothing asks for a new picture
// (no bit rate, no watermark), else re-encodes it through ExportPasses (at
// the source's own bit rate and size when only a watermark asks); checks the
// free space first and retries a failed multi-pass export single-pass.
//
// Blocking: run it off the main thread.
class OnlineExport {
public:
    struct Services {
        // The section export's clip routine: copies [start, end] of the
        // source with the chosen audio, without re-encoding the picture;
        // `stop`, once set, ends the copy without its file.
        std::function<Expected<void>(const QString& source, const QString& destination,
                                     const std::optional<QList<int>>& tracks, bool dualMono, bool twoTrackStereo,
                                     double start, double end, const std::shared_ptr<ExportCancel>& stop)>
            copyClipRange;
        std::function<void(const SidecarData& sidecar, const QString& movie)> attachCueMetadata;
        std::function<void(const QString& category, const QString& message)> warn;
        // Default: the volume's own free room.
        std::function<std::optional<std::int64_t>(const QString& path)> availableCapacity;
        // Sees each re-encoding attempt's writer (tests inject faults).
        std::function<void(MovieWriter&)> writerCreated;
    };

    using CopyClipRange = decltype(Services::copyClipRange);
    using SectionExportRun = std::function<Expected<void>(const RecordingSectionExport::Request& request)>;
    // The copy route through the section export, the one section export: the
    // stretch is cut by `runSectionExport` (beside the destination, renamed
    // when complete; through the temporary folder when the system refuses the
    // write there). Two listed tracks become one stereo pair. The cue
    // metadata is left to the export entry.
    static CopyClipRange sectionCopy(SectionExportRun runSectionExport);

    enum class Route { copy, reencodeAtSourceRate, reencode };
    static Route route(const OnlineExportSettings& settings);

    static Expected<void> runOnlineExport(const QString& source, const QString& destination,
                                          OnlineExportSettings settings, const std::optional<SidecarData>& metadata,
                                          const ExportPasses::Callbacks& callbacks,
                                          std::shared_ptr<ExportCancel> cancel, const Services& services);
};

}  // namespace corvallet
