#pragma once

#include "export/ExportPasses.h"
#include "export/OnlineExportSettings.h"
#include "foundation/AtomicFile.h"
#include "foundation/Expected.h"
#include "model/SidecarData.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

// What the clip export sheet calls to write a file: the export entry with
// its copy route (the section export's clip writer) and the cue metadata
// embedded into the finished MP4. Blocking: the sheet runs it on a worker.
class ExportSheetEngine {
public:
    using Run = std::function<Expected<void>(const QString& source, const QString& destination,
                                             const OnlineExportSettings& settings,
                                             const std::optional<SidecarData>& metadata,
                                             const ExportPasses::Callbacks& callbacks,
                                             std::shared_ptr<ExportCancel> cancel)>;

    static Run standard();

    // Writes to a file beside `destination` and moves it into place only
    // when complete; a failure or cancel removes it and leaves whatever
    // stood at the destination. The move replaces only the file the save
    // panel's user agreed to replace (`approvedReplacement`, read when the
    // panel answered); a file found there otherwise is kept and the export
    // takes the next free numbered name. Answers the path written.
    static Expected<QString> runBesideAndRename(const Run& run, const QString& source, const QString& destination,
                                                const std::optional<FileIdentity>& approvedReplacement,
                                                const OnlineExportSettings& settings,
                                                const std::optional<SidecarData>& metadata,
                                                const ExportPasses::Callbacks& callbacks,
                                                std::shared_ptr<ExportCancel> cancel);
};

}  // namespace corvallet
