/*
 * Opens one cue list export sheet at a time from a tool button and passes its answer to the cue
 * export actions. A click runs choose(), which builds the actions, gives them a way to ask for a
 * file name, and shows the sheet modal to the button's window. The sheet's callback holds the
 * actions in a shared pointer, so they stay alive for as long as that callback does.
 */
#include "ui/exportsheets/CuepointExportMenu.h"

#include "cues/CueExportActions.h"
#include "cues/CueManager.h"
#include "ui/exportsheets/CueListExportSheet.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"

#include <QPointer>

namespace corvallet {

namespace {

QString cuepointExportExtension(ExportFileType type)
{
    switch (type) {
    case ExportFileType::commaSeparatedText:
        return QStringLiteral("csv");
    case ExportFileType::xml:
        return QStringLiteral("xml");
    case ExportFileType::plainText:
        return QStringLiteral("txt");
    case ExportFileType::json:
        return QStringLiteral("json");
    }
    // Reached only by a value outside the four cases above, such as one cast from an integer.
    return QStringLiteral("csv");
}

}  // namespace

CuepointExportMenu::CuepointExportMenu(CueManager& cues, UserDefaults& defaults, QWidget* parent)
    : QToolButton(parent), m_cues(cues), m_defaults(defaults)
{
    setObjectName(QStringLiteral("CuepointExportMenu"));
    setAutoRaise(true);
    setIcon(SymbolIcon::icon(QStringLiteral("square.and.arrow.up"), Palette::secondary()));
    setToolTip(tr("Export these cuepoints as a cue list"));
    connect(this, &QToolButton::clicked, this, &CuepointExportMenu::choose);
}

void CuepointExportMenu::choose()
{
    // m_sheet is a QPointer and clears itself when the sheet is deleted, so clicks are ignored
    // only while a sheet exists.
    if (m_sheet)
        return;
    auto exports = std::make_shared<CueExportActions>(m_cues);
    // The actions are shared and can outlive this button; the panel then opens without a parent
    // window.
    const QPointer<CuepointExportMenu> self(this);
    exports->setSavePanel([self](const CueExportActions::SavePanelRequest& request) -> std::optional<QString> {
        FilePanels::SaveOptions options;
        options.suggestedName = request.suggestedName;
        options.message = request.message.value_or(QString());
        options.allowedExtensions = {cuepointExportExtension(request.fileType)};
        return FilePanels::shared().runSavePanel(options, self ? self->window() : nullptr);
    });
    const int count = int(exports->cuepointNotes().size());
    auto* sheet = new CueListExportSheet(
        count, m_defaults,
        [exports](CueExportFormat format, qint64 sequence, double firstCue, double step, double fade) {
            exports->exportCuepoints(format, sequence, firstCue, step, fade);
        },
        window());
    // Without this a closed sheet would linger as a child of the window, m_sheet would stay set,
    // and choose() would return early from then on.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_sheet = sheet;
    sheet->open();
}

}  // namespace corvallet
