/*
 * Builds the settings tab for the recording library: the recording folder, the watched folders
 * with their remove buttons, the scan controls and the number of recordings. Adding, removing and
 * scanning are passed to the library manager, and its signals lead back to rebuildFolders for the
 * rows and refreshScan for the status texts. A tick that renews itself every second also calls
 * refreshScan, so the age of the last scan keeps up with the clock. Outside the constructor,
 * m_library is checked for null before it is used.
 */
#include "ui/library/LibraryPreferencesTab.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "foundation/DateByteText.h"
#include "library/RecordingLibraryManager.h"
#include "ui/kit/MiddleElidedText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

namespace corvallet {

namespace {

// Returned without a parent; the layout it is added to hands it to the widget that layout belongs
// to.
QLabel* libraryTabCaption(const QString& text)
{
    auto* label = new PlainLabel(text);
    label->setWordWrap(true);
    label->setFont(Typography::font(Typography::TextStyle::Caption));
    // The name with alpha keeps any transparency of the colour, which the plain name would drop.
    label->setStyleSheet(QStringLiteral("color: %1").arg(Palette::secondary().name(QColor::HexArgb)));
    return label;
}

QFrame* libraryTabDivider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    // In a Qt style sheet this alpha runs to 255, so 25 is about a tenth.
    line->setStyleSheet(QStringLiteral("color: rgba(255,255,255,25)"));
    return line;
}

}  // namespace

// Builds every widget first, then connects the library's signals, then fills in the contents,
// because the handlers write to labels and layouts that must exist by then. `recordingFolder` may
// be empty; the path is then shown as empty.
LibraryPreferencesTab::LibraryPreferencesTab(RecordingLibraryManager& library, std::function<QString()> recordingFolder,
                                             Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_library(&library), m_recordingFolder(std::move(recordingFolder)), m_scheduler(scheduler)
{
    setObjectName(QStringLiteral("libraryPreferencesTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    // Lets the content follow the width of the tab, so the captions wrap and only the excess
    // height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    auto* box = new QGroupBox(QStringLiteral("Watched Folders"));
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setSpacing(0);
    auto* recordingRow = new QHBoxLayout;
    recordingRow->setContentsMargins(8, 7, 8, 7);
    auto* folderIcon = new PlainLabel;
    folderIcon->setPixmap(SymbolIcon::pixmap(QStringLiteral("folder.fill"), 14, Palette::secondary(), devicePixelRatioF()));
    recordingRow->addWidget(folderIcon);
    auto* recordingText = new QVBoxLayout;
    recordingText->setSpacing(2);
    // The path asks for its whole width, shortened in the middle only where
    // the row has less (never squeezed to its first and last letters by the
    // spacer beside it).
    m_recordingPath = new MiddleElidedLabel;
    m_recordingPath->setObjectName(QStringLiteral("recordingFolderPath"));
    m_recordingPath->setFont(Typography::monospacedFont(12));
    recordingText->addWidget(m_recordingPath);
    recordingText->addWidget(libraryTabCaption(QStringLiteral("Recording Folder")));
    recordingRow->addLayout(recordingText);
    recordingRow->addStretch(1);
    boxColumn->addLayout(recordingRow);
    boxColumn->addWidget(libraryTabDivider());
    // Holds nothing but the rows of watched folders. rebuildFolders empties it completely and
    // folderRowCount counts its items, so the recording folder and the add button have to stay
    // outside it.
    m_folders = new QVBoxLayout;
    m_folders->setSpacing(0);
    boxColumn->addLayout(m_folders);
    auto* add = new QPushButton(QStringLiteral("+ Add Folder…"));
    add->setObjectName(QStringLiteral("addWatchedFolder"));
    add->setFlat(true);
    add->setStyleSheet(QStringLiteral("color: %1; padding: 7px 8px; text-align: left;").arg(Palette::accentBlue().name()));
    connect(add, &QPushButton::clicked, this, [this] {
        // Until a chooser has been set, the button does nothing.
        if (!m_chooseFolder)
            return;
        // The answer may come after the tab has been destroyed, so the callback holds a guarded
        // pointer rather than `this`. No folder in the answer leaves the library as it is.
        QPointer<LibraryPreferencesTab> self(this);
        m_chooseFolder([self](std::optional<QString> folder) {
            if (self && folder)
                self->addFolder(*folder);
        });
    });
    boxColumn->addWidget(add, 0, Qt::AlignLeft);
    column->addWidget(box);

    auto* scanRow = new QHBoxLayout;
    scanRow->setSpacing(12);
    m_skipped = libraryTabCaption(QString());
    m_skipped->setObjectName(QStringLiteral("skippedText"));
    // Replaces the caption's own style sheet, so the orange takes the place of the secondary
    // colour.
    m_skipped->setStyleSheet(QStringLiteral("color: %1").arg(Palette::orange().name()));
    m_skipped->setToolTip(plainToolTip(QStringLiteral("These videos have no cue sidecar (_cues.json) beside them and no cues inside "
                                         "the file. Copy the sidecar next to the video, or open the file directly.")));
    scanRow->addWidget(m_skipped);
    m_scanText = libraryTabCaption(QString());
    m_scanText->setObjectName(QStringLiteral("lastScanned"));
    scanRow->addWidget(m_scanText);
    scanRow->addStretch(1);
    m_scan = new QPushButton(QStringLiteral("Scan Now"));
    m_scan->setObjectName(QStringLiteral("scanNow"));
    connect(m_scan, &QPushButton::clicked, this, &LibraryPreferencesTab::scanNow);
    scanRow->addWidget(m_scan);
    column->addLayout(scanRow);
    column->addWidget(libraryTabCaption(QStringLiteral(
        "New recordings in these folders are picked up within about 15 seconds. They need cue data, either inside the "
        "file or in a _cues.json beside it.")));
    m_count = libraryTabCaption(QString());
    m_count->setObjectName(QStringLiteral("libraryCount"));
    column->addWidget(m_count);
    column->addStretch(1);
    // The scroll area takes ownership of the content here. Qt wants the content's layout in place
    // before this call, hence its position after the column is filled.
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // The folders carry their own scan times, so a change to the list can alter the status text as
    // well as the rows.
    connect(&library, &RecordingLibraryManager::watchedFoldersChanged, this, [this] {
        rebuildFolders();
        refreshScan();
    });
    // These three signals affect only the button and the texts; the folder rows are left standing.
    connect(&library, &RecordingLibraryManager::isScanningChanged, this, &LibraryPreferencesTab::refreshScan);
    connect(&library, &RecordingLibraryManager::lastScanSkippedChanged, this, &LibraryPreferencesTab::refreshScan);
    connect(&library, &RecordingLibraryManager::recordingsChanged, this, &LibraryPreferencesTab::refreshScan);
    rebuildFolders();
    refreshScan();
    // Starts the chain of ticks, which goes on until the destructor cancels it.
    tick();
}

LibraryPreferencesTab::~LibraryPreferencesTab()
{
    // Drops the tick still waiting; its callback checks for a destroyed tab as well.
    m_ticker.cancel();
}

int LibraryPreferencesTab::folderRowCount() const
{
    return m_folders->count();
}

void LibraryPreferencesTab::rebuildFolders()
{
    // takeAt hands over the layout item but does not delete the widget in it, so both are deleted,
    // the widget together with its children. It returns null once the layout is empty, which ends
    // the loop.
    while (QLayoutItem* item = m_folders->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Asked anew at each rebuild, and set before the library is checked, so the path appears even
    // without one.
    m_recordingPath->setFullText(m_recordingFolder ? m_recordingFolder() : QString());
    if (!m_library)
        return;
    for (const WatchedFolder& folder : m_library->watchedFolders()) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("watched|") + folder.displayPath);
        auto* line = new QVBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        auto* fields = new QHBoxLayout;
        fields->setContentsMargins(8, 7, 8, 7);
        auto* icon = new PlainLabel;
        icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("folder"), 14, Palette::secondary(), devicePixelRatioF()));
        fields->addWidget(icon);
        auto* path = new MiddleElidedLabel;
        path->setObjectName(QStringLiteral("watchedPath"));
        path->setFont(Typography::monospacedFont(12));
        path->setFullText(folder.displayPath);
        // The stretch gives the path all the spare width and keeps the remove button at the right
        // edge.
        fields->addWidget(path, 1);
        auto* remove = new QPushButton(SymbolIcon::icon(QStringLiteral("minus.circle.fill"),
                                                        Palette::withOpacity(Palette::red(), 0.7)),
                                       QString());
        remove->setObjectName(QStringLiteral("removeWatchedFolder"));
        remove->setFlat(true);
        remove->setToolTip(QStringLiteral("Stop watching this folder for recordings"));
        // Copied for the click handler, since `folder` refers to a list that is gone by then. The
        // id rather than the position names the folder, so a changed order cannot remove the wrong
        // one.
        const QUuid id = folder.id;
        connect(remove, &QPushButton::clicked, this, [this, id] { removeWatchedFolder(id); });
        fields->addWidget(remove);
        line->addLayout(fields);
        line->addWidget(libraryTabDivider());
        m_folders->addWidget(row);
    }
}

// Reads everything from the library on each call and keeps nothing between calls, so signals and
// ticks may call it in any order and as often as they like.
void LibraryPreferencesTab::refreshScan()
{
    if (!m_library)
        return;
    const bool scanning = m_library->isScanning();
    m_scan->setEnabled(!scanning);
    const int skipped = m_library->lastScanSkipped();
    // Hidden during a scan, when the number still belongs to the previous one, and when nothing
    // was skipped.
    m_skipped->setVisible(!scanning && skipped >= 1);
    m_skipped->setText(QString::number(skipped) + QStringLiteral(" not listed: no cue data"));
    if (scanning) {
        m_scanText->setText(QStringLiteral("Scanning…"));
    } else {
        // The newest time among the folders; those not scanned yet are passed over. With 10:00,
        // none and 10:05 the result is 10:05, and it stays empty if no folder has a time.
        std::optional<QDateTime> latest;
        for (const WatchedFolder& folder : m_library->watchedFolders()) {
            if (folder.lastScanned && (!latest || *folder.lastScanned > *latest))
                latest = folder.lastScanned;
        }
        m_scanText->setText(lastScannedText(latest, QDateTime::currentDateTime()));
    }
    // Gives "0 recordings in library", "1 recording in library" and "2 recordings in library".
    const qsizetype count = m_library->recordings().size();
    m_count->setText(QString::number(count) + QStringLiteral(" recording") +
                     (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" in library"));
}

void LibraryPreferencesTab::tick()
{
    // The scan's age is redrawn every second while the tab exists.
    refreshScan();
    QPointer<LibraryPreferencesTab> self(this);
    // Each run arranges the next one, and m_ticker is replaced along with it, so the destructor
    // cancels the tick that is actually pending.
    m_ticker = m_scheduler.schedule(std::chrono::seconds(1), [self] {
        if (self)
            self->tick();
    });
}

void LibraryPreferencesTab::addFolder(const QString& path)
{
    if (m_library)
        m_library->addWatchedFolder(path);
}

void LibraryPreferencesTab::removeWatchedFolder(const QUuid& id)
{
    if (!m_library)
        return;
    // Works on a copy and hands the whole list back, then asks for it to be saved. An id that
    // matches no folder leaves the list as it was.
    QList<WatchedFolder> folders = m_library->watchedFolders();
    folders.removeIf([&](const WatchedFolder& folder) { return folder.id == id; });
    m_library->setWatchedFolders(folders);
    m_library->scheduleSave();
}

// Does not ask whether a scan is already running; refreshScan disables the button for that time.
void LibraryPreferencesTab::scanNow()
{
    if (m_library)
        m_library->scanWatchedFolders();
}

}  // namespace corvallet
