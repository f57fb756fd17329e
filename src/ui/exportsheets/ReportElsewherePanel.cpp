/*
 * Opens a PDF save panel and turns its answer into an optional path for the caller.
 */
#include "ui/exportsheets/ReportElsewherePanel.h"

#include "ui/kit/FilePanels.h"

namespace corvallet {

void chooseReportElsewhere(const QString& name, std::function<void(std::optional<QString>)> chosen)
{
    FilePanels::SaveOptions options;
    options.title = QStringLiteral("Save the Report Elsewhere");
    options.suggestedName = name;
    options.allowedExtensions = {QStringLiteral("pdf")};
    // The lambda owns options and the callback, so neither depends on this function's locals when
    // the panel answers. An empty path counts as a cancel.
    FilePanels::shared().beginSavePanel(options, nullptr, [options, chosen = std::move(chosen)](const FilePanels::SaveResult& path) {
        chosen(path && !path->isEmpty()
                   ? std::optional<QString>(FilePanels::withRequiredExtension(*path, options.allowedExtensions))
                   : std::nullopt);
    });
}

}  // namespace corvallet
