/*
 * Lists the timecode stretches of the loaded recording, matches them by time to the project's
 * named sections, and offers naming, CSV import, clip export and a report. The peers object
 * supplies recording, playhead and stretches, the project manager holds the named sections, and
 * their change signals lead through m_refresh to refresh(). Edits go the other way: a whole new
 * section list is set on the project, marked dirty and pushed to the peers. Sheets and notices
 * follow value holders such as editorSection and exportErrorMessage, so they are opened, closed or
 * posted by assignment.
 */
#include "ui/sections/TimecodeListPanel.h"
#include "ui/kit/SectionColours.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/AtomicFile.h"
#include "foundation/RegularFile.h"
#include "foundation/Tasks.h"
#include "foundation/TextTrim.h"
#include "log/AlertCenter.h"
#include "model/Timecode.h"
#include "project/ProjectManager.h"
#include "project/ScheduleCSV.h"
#include "timecode/TimecodeReport.h"
#include "timecode/TimecodeSectionsCSV.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/RowList.h"
#include "ui/kit/SheetPresenter.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/sections/TimecodeSectionRow.h"
#include "ui/sections/TimecodeSectionsPeers.h"
#include "ui/settings/BatchSectionExportSheet.h"
#include "ui/settings/SectionEditorSheet.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// Pads to two digits and never cuts: 5 becomes "05", 123 stays "123".
QString twoDigits(long long value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

// Drops the fraction and turns negative or non-finite input into 0. The cap of 9.0e15 keeps the
// cast within long long, where an out-of-range double would be undefined behaviour; doubles up to
// there still hold whole numbers exactly.
long long wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    return static_cast<long long>(std::min(std::trunc(seconds), 9.0e15));
}

QToolButton* headerButton(const QString& symbol, const QString& help)
{
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setIcon(SymbolIcon::icon(symbol, Palette::secondary()));
    const int side = SymbolIcon::boxSizeForPointSize(10);
    button->setIconSize(QSize(side, side));
    button->setToolTip(plainToolTip(help));
    // Clicking a header button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// First step of the batch export: counts the audio tracks, then lets the panel fill in its track
// names and open the sheet. The arguments are taken by value so that they live in the coroutine's
// frame across the wait.
QCoro::Task<void> countTracksThenShowSheet(QPointer<TimecodeListPanel> panel, QPointer<TimecodeSectionsPeers> peers,
                                           QString moviePath)
{
    if (!peers)
        co_return;
    const int count = co_await peers->countAudioTracks(moviePath);
    // The panel may have been destroyed during the wait, so its pointer is tested again here and
    // not just at the start.
    if (panel)
        panel->loadBatchTrackNames(count);
}

// Last step of the batch export: writes the clips and reports to the panel. The caller has already
// set batchProgress, so each way out with a living panel must clear it, or the header would keep
// showing the counter in place of the export button.
QCoro::Task<void> runClipExport(QPointer<TimecodeListPanel> panel, QPointer<TimecodeSectionsPeers> peers,
                                QList<TimecodeSectionsPeers::ExportItem> items, QString folder,
                                std::optional<QList<int>> trackSlots, double before, double after)
{
    if (!peers) {
        if (panel)
            panel->batchProgress = std::nullopt;
        co_return;
    }
    // The callback holds its own guarded pointer, because progress can arrive after the panel has
    // gone. Each call replaces the counter, which the header shows as "3/8".
    auto progress = [panel](int done, int total) {
        if (panel)
            panel->batchProgress = TimecodeListPanel::BatchProgress{done, total};
    };
    const Expected<QStringList> written =
        co_await peers->exportLTCSections(std::move(items), std::move(folder), std::move(trackSlots), progress, before, after);
    if (!panel)
        co_return;
    // Progress is cleared before the outcome is looked at, so success and failure both bring the
    // export button back. A run that wrote something posts no notice; an error and an empty result
    // each set a message, which postNotices() shows.
    panel->batchProgress = std::nullopt;
    if (!written)
        panel->exportErrorMessage = written.error().message;
    else if (written->isEmpty())
        panel->exportErrorMessage = QStringLiteral("No clips were written, the selected sections had no usable range.");
}

}  // namespace

TimecodeListPanel::TimecodeListPanel(Environment& env, TimecodeSectionsPeers& peers, std::function<void(double)> onJump,
                                     QWidget* parent)
    : QWidget(parent), m_env(env), m_peers(&peers), m_onJump(std::move(onJump))
{
    // Both are used without a check throughout the panel. env.alerts may be null; postNotices()
    // then falls back to the shared center.
    Q_ASSERT(env.appState && env.projectManager);
    setObjectName(QStringLiteral("TimecodeListPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    header->addWidget(PreferenceWidgets::label(QStringLiteral("TIMECODE BLOCKS"),
                                               Typography::monospacedFont(10, Typography::Weight::Semibold),
                                               Palette::secondary()));
    header->addStretch(1);
    m_import = headerButton(QStringLiteral("square.and.arrow.down"), tr("Import sections CSV (start,end,name)"));
    m_clipExport = headerButton(QStringLiteral("square.and.arrow.up.on.square"), tr("Export sections as clips"));
    m_report = headerButton(QStringLiteral("list.bullet.rectangle"), tr("Export timecode report"));
    m_name = headerButton(QStringLiteral("plus"), tr("Name a section"));
    // Counter and spinner sit beside the clip export button and take its place during a batch
    // export; refresh() shows one or the other.
    m_progress = new QWidget;
    auto* progress = new QHBoxLayout(m_progress);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(4);
    m_progressText = PreferenceWidgets::label(QString(), Typography::monospacedFont(9, Typography::Weight::Semibold),
                                              Palette::accent());
    m_progressSpinner = new Spinner(Spinner::Size::Mini);
    m_progressSpinner->setColor(Palette::accent());
    progress->addWidget(m_progressText);
    progress->addWidget(m_progressSpinner);
    m_progress->hide();
    m_count = PreferenceWidgets::label(QStringLiteral("0"), Typography::monospacedFont(10), Palette::tertiary());
    header->addWidget(m_import);
    header->addWidget(m_clipExport);
    header->addWidget(m_progress);
    header->addWidget(m_report);
    header->addWidget(m_name);
    header->addWidget(m_count);
    column->addLayout(header);
    connect(m_import, &QToolButton::clicked, this, &TimecodeListPanel::importSectionsCSV);
    connect(m_clipExport, &QToolButton::clicked, this, &TimecodeListPanel::prepareBatchExport);
    connect(m_report, &QToolButton::clicked, this, &TimecodeListPanel::exportTimecodeReport);
    connect(m_name, &QToolButton::clicked, this, &TimecodeListPanel::nameSectionAtPlayhead);

    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    // A plain QWidget paints no background by itself; with auto-fill on, the one-pixel line gets
    // the Window colour set below.
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, Palette::withOpacity(Palette::white(), 0.08));
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    // Rows, or the empty state.
    m_rows = new RowList;
    m_rows->setSpacing(1);
    m_rows->setRowMargins(QMargins(0, 4, 0, 4));
    m_rows->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The list's own surfaces are see-through; the panel's grey goes under the rows.
    QPalette rowsPalette = m_rows->viewport()->palette();
    rowsPalette.setColor(QPalette::Window, Palette::gray10());
    m_rows->viewport()->setPalette(rowsPalette);
    m_rows->viewport()->setBackgroundRole(QPalette::Window);
    m_rows->viewport()->setAutoFillBackground(true);
    if (QWidget* container = m_rows->widget()) {
        // With these attributes set, Qt would leave out the background, and the palette colour
        // given here would not show.
        container->setAttribute(Qt::WA_TranslucentBackground, false);
        container->setAttribute(Qt::WA_NoSystemBackground, false);
        container->setPalette(rowsPalette);
        container->setBackgroundRole(QPalette::Window);
        container->setAutoFillBackground(true);
    }
    // The factory gets a key and wires a new row's signals. The row can later move to another
    // position, so its handlers look the segment up by key at the time of the click and do not
    // remember an index. If the segment is no longer shown, the click does nothing.
    m_rows->setRowFactory([this](const QString& key, int) {
        auto* row = new TimecodeSectionRow;
        auto segmentOf = [this, key]() -> std::optional<std::pair<LTCSection, int>> {
            for (int i = 0; i < m_shownSegments.size(); ++i) {
                if (m_shownSegments[i].id.toString(QUuid::WithoutBraces) == key)
                    return std::pair{m_shownSegments[i], i};
            }
            return std::nullopt;
        };
        connect(row, &TimecodeSectionRow::jumpRequested, this, [this, segmentOf] {
            if (const auto s = segmentOf())
                jumpToSegmentStart(s->first);
        });
        connect(row, &TimecodeSectionRow::editorRequested, this, [this, segmentOf] {
            if (const auto s = segmentOf())
                openEditor(s->first);
        });
        connect(row, &TimecodeSectionRow::exportRequested, this, [this, segmentOf] {
            if (const auto s = segmentOf())
                exportSegment(s->first, s->second);
        });
        return row;
    });
    // The cast relies on the factory above, which creates nothing but TimecodeSectionRow. The
    // bounds check covers an index that m_shownSegments does not have.
    m_rows->setRowUpdater([this](QWidget* row, const QString&, int index) {
        if (index >= 0 && index < m_shownSegments.size())
            updateRow(static_cast<TimecodeSectionRow*>(row), m_shownSegments[index], index, currentSegmentIndex());
    });
    column->addWidget(m_rows, 1);

    m_empty = new QWidget;
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(16, 16, 16, 16);
    empty->setSpacing(8);
    empty->addStretch(1);
    auto* emptyGlyph = new PlainLabel;
    emptyGlyph->setPixmap(SymbolIcon::pixmap(QStringLiteral("waveform.and.mic"), SymbolIcon::boxSizeForPointSize(24),
                                             Palette::tertiary(), devicePixelRatioF()));
    emptyGlyph->setAlignment(Qt::AlignCenter);
    m_emptyText = PreferenceWidgets::label(QString(), Typography::monospacedFont(10), Palette::tertiary());
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    empty->addWidget(emptyGlyph);
    empty->addWidget(m_emptyText);
    empty->addStretch(1);
    column->addWidget(m_empty, 1);

    // Sheets.
    m_editorSheet = new SheetPresenter(this);
    m_editorSheet->setTrackingName(QStringLiteral("sheet: Section Editor"));
    m_editorSheet->bindItem<SectionEditor>(
        editorSection.binding(), [this](const SectionEditor& editor, QWidget* parent) -> QDialog* {
            SectionEditorSheet::Callbacks callbacks;
            // The editor value is captured by copy, so existingID is still at hand in
            // saveSection() whatever happens to editorSection in the meantime.
            callbacks.onSave = [this, editor](const QString& name, const QString& start, const QString& end) {
                saveSection(editor, name, start, end);
            };
            // Delete is offered just for a section that is already in the project; a new one has
            // nothing to remove.
            if (editor.existingID)
                callbacks.onDelete = [this, editor] { deleteSection(editor); };
            callbacks.onCancel = [this] { cancelEditor(); };
            return new SectionEditorSheet(editor.name, editor.startLTC, editor.endLTC, editor.existingID.has_value(),
                                          std::move(callbacks), parent);
        });
    m_batchSheet = new SheetPresenter(this);
    m_batchSheet->setTrackingName(QStringLiteral("sheet: Batch Section Export"));
    // The builder reads the segments and batchTrackNames when the sheet opens, which is why
    // loadBatchTrackNames() sets the names before the flag.
    m_batchSheet->bind(showBatchExport.binding(), [this](QWidget* parent) -> QDialog* {
        auto onExport = [this](const QList<int>& indices, double before, double after, const QList<int>& trackSlots) {
            // The sheet is closed first, so that it is not in the way of the folder panel opened
            // by the next call.
            showBatchExport = false;
            exportSectionsAsClips(indices, before, after, trackSlots);
        };
        return new BatchSectionExportSheet(
            m_peers ? m_peers->ltcSections() : QList<LTCSection>(), batchTrackNames,
            [this](const LTCSection& s) -> std::optional<QString> {
                if (const auto named = namedSection(s))
                    return named->name;
                return std::nullopt;
            },
            onExport, [this] { showBatchExport = false; }, BatchSectionExportSheet::Choice(), parent);
    });

    // What the panel reads.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(&peers, &TimecodeSectionsPeers::recordingChanged);
    m_refresh->watch(&peers, &TimecodeSectionsPeers::currentTimeChanged);
    m_refresh->watch(&peers, &TimecodeSectionsPeers::isPlayingChanged);
    m_refresh->watch(env.projectManager, &ProjectManager::timecodeSectionsChanged);
    m_refresh->watch(&batchProgress, &ValueNotifier::changed);
    m_refresh->watch(&exportingSectionID, &ValueNotifier::changed);
    connect(&importResultMessage, &ValueNotifier::changed, this, &TimecodeListPanel::postNotices);
    connect(&exportErrorMessage, &ValueNotifier::changed, this, &TimecodeListPanel::postNotices);

    // The current row's bar between published playhead times.
    m_ticker = new Ticker(std::chrono::milliseconds(16), [this](std::chrono::nanoseconds) { tickCurrentRow(); },
                          nullptr, this);
    m_ticker->attach(this);
    // Fills the panel once by hand, since no change signal has arrived yet.
    refresh();
}

TimecodeListPanel::~TimecodeListPanel() = default;

// ---- Sections ----------------------------------------------------------------

QList<TimecodeSection> TimecodeListPanel::projectSections() const
{
    return m_env.projectManager->timecodeSections();
}

CueManager* TimecodeListPanel::cueManager() const
{
    return m_peers ? m_peers->cueManager() : nullptr;
}

// Finds the project section that fits a segment. The comparison uses the show timecode read from
// the segment's LTC texts, not its position in the recording. An unreadable start gives no match;
// an unreadable end falls back to the start, so the segment is then compared as a single point.
std::optional<TimecodeSection> TimecodeListPanel::namedSection(const LTCSection& segment) const
{
    const auto start = parseTimecodeComponents(segment.startLTC);
    if (!start)
        return std::nullopt;
    const double end = parseTimecodeComponents(segment.endLTC).value_or(*start);
    return TimecodeSection::bestOverlap(projectSections(), *start, end);
}

// Replaces the edited section or adds a new one, then closes the editor. A blank name, an
// unreadable time or a start not before the end leaves the project as it was, and the editor
// closes all the same.
void TimecodeListPanel::saveSection(const SectionEditor& editor, const QString& name, const QString& start,
                                    const QString& end)
{
    const QString trimmed = name.trimmed();
    const auto startSeconds = parseTimecodeComponents(start);
    const auto endSeconds = parseTimecodeComponents(end);
    if (!trimmed.isEmpty() && startSeconds && endSeconds && *startSeconds < *endSeconds) {
        QList<TimecodeSection> sections = projectSections();
        auto existing = editor.existingID ? std::find_if(sections.begin(), sections.end(),
                                                         [&](const TimecodeSection& s) { return s.id == *editor.existingID; })
                                          : sections.end();
        if (existing != sections.end()) {
            // The id and the other fields of an existing section are kept; name and times alone
            // are replaced.
            existing->name = trimmed;
            existing->startSeconds = *startSeconds;
            existing->endSeconds = *endSeconds;
        } else {
            // Also when the section was removed while its editor was open.
            sections.append(TimecodeSection{QUuid::createUuid(), trimmed, *startSeconds, *endSeconds, QString()});
        }
        // The order matters: the push comes after the project holds the new list, so that the
        // peers are told about sections already in place.
        m_env.projectManager->setTimecodeSections(sections);
        m_env.projectManager->setIsDirty(true);
        if (m_peers)
            m_peers->pushTimecodeSections();
    }
    editorSection = std::nullopt;
}

// Removes by id, so a section that was renamed or moved in the meantime is still found. If it has
// already gone, the list is set back without a change. A new, unsaved section has no existingID
// and the editor just closes.
void TimecodeListPanel::deleteSection(const SectionEditor& editor)
{
    if (editor.existingID) {
        QList<TimecodeSection> sections = projectSections();
        sections.removeIf([&](const TimecodeSection& s) { return s.id == *editor.existingID; });
        m_env.projectManager->setTimecodeSections(sections);
        m_env.projectManager->setIsDirty(true);
        if (m_peers)
            m_peers->pushTimecodeSections();
    }
    editorSection = std::nullopt;
}

void TimecodeListPanel::cancelEditor()
{
    editorSection = std::nullopt;
}

// Opens the editor for a new section at the current timecode; with no readable timecode it starts
// from 0. Start and end carry the same text, so the end has to be moved later before saveSection()
// will accept it.
void TimecodeListPanel::nameSectionAtPlayhead()
{
    const double seconds = parseTimecodeComponents(m_peers ? m_peers->currentTimecode() : QString()).value_or(0);
    const QString text = formatSecondsHMS(seconds);
    editorSection = SectionEditor{QUuid::createUuid(), std::nullopt, QString(), text, text};
}

// For a named segment the editor shows the section's own times, which can differ from those of the
// segment. For an unnamed one it offers the segment's LTC texts as they are, with no existingID,
// so that saving adds a section.
void TimecodeListPanel::openEditor(const LTCSection& segment)
{
    if (const auto named = namedSection(segment)) {
        // The first id is new for each opening and belongs to the editor; the second says which
        // project section is being edited.
        editorSection = SectionEditor{QUuid::createUuid(), named->id, named->name, formatSecondsHMS(named->startSeconds),
                                      formatSecondsHMS(named->endSeconds)};
    } else {
        editorSection = SectionEditor{QUuid::createUuid(), std::nullopt, QString(), segment.startLTC, segment.endLTC};
    }
}

// ---- Rows ----------------------------------------------------------------------

std::optional<int> TimecodeListPanel::currentSegmentIndex() const
{
    if (!m_peers)
        return std::nullopt;
    const double t = m_peers->currentTime();
    const QList<LTCSection> segments = m_peers->ltcSections();
    for (int i = 0; i < segments.size(); ++i) {
        // Both ends count as inside. Where one segment ends exactly at the start of the next, the
        // earlier one is current: with 0 to 10 and 10 to 20, time 10 gives index 0.
        if (segments[i].startTime <= t && t <= segments[i].endTime)
            return i;
    }
    return std::nullopt;
}

void TimecodeListPanel::jumpToSegmentStart(const LTCSection& segment)
{
    if (m_onJump)
        m_onJump(segment.startTime);
}

// Builds the export request for one segment and emits it; this method writes no file itself.
// Nothing is emitted when no recording is loaded.
void TimecodeListPanel::exportSegment(const LTCSection& segment, int index)
{
    const auto url = m_peers ? m_peers->loadedURL() : std::nullopt;
    if (!url || url->isEmpty())
        return;
    // Five seconds either side, clamped to the recording by the export; the
    // programme and its timecode, no show timing, no caption.
    ExportRequest request;
    request.id = segment.id;
    request.source = QUrl::fromLocalFile(*url);
    if (CueManager* cues = cueManager())
        request.metadata = cues->loadSidecar(*url);
    request.title = QStringLiteral("Export Timecode Section");
    // These are recording seconds, not show timecode. A segment from 3 to 60 asks for -2 to 65,
    // and the lower value is left as it is here.
    request.range = ExportRequest::Range::between(segment.startTime - 5, segment.endTime + 5);
    request.audio = ExportAudioRouting::Choice::programAndTimecode;
    request.nameSuffix = exportNameSuffix(namedSection(segment), index);
    emit segmentExportRequested(request);
}

// Gives the played part of a segment from 0 to 1. For a segment from 10 to 20, time 15 gives 0.5,
// time 5 gives 0 and time 30 gives 1.
double TimecodeListPanel::segmentProgress(const LTCSection& segment, double time)
{
    if (!std::isfinite(time))
        return 0;
    // The floor of 0.001 seconds keeps an empty or reversed segment from dividing by zero or
    // turning the sign round.
    const double f = (time - segment.startTime) / std::max(segment.endTime - segment.startTime, 0.001);
    if (!std::isfinite(f))
        return 0;
    return std::clamp(f, 0.0, 1.0);
}

QColor TimecodeListPanel::segmentColor(int index)
{
    // The remainder keeps its sign in C++, so 6 is added and the remainder taken again: index 7
    // gives 1, and -1 gives 5. The result is from 0 to 5 for any index.
    return sectionColour(((index % 6) + 6) % 6);
}

// Below a minute the text shows seconds and frames, from there on minutes and seconds. At a rate
// of 25, 12.5 seconds give "12.12s", because half a second is 12.5 frames and the fraction is
// dropped. 125.7 seconds give "2m 05s".
QString TimecodeListPanel::durationText(double seconds, double fps)
{
    const long long s = wholeSeconds(seconds);
    if (s < 60) {
        const double rate = Timecode::usableFrameRate(fps);
        const double fraction = std::isfinite(seconds) && seconds > 0 ? seconds - std::trunc(seconds) : 0;
        // Truncating keeps the frame number below the rate; rounding could turn 0.99 seconds at 25
        // into frame 25, which belongs to the next second.
        const auto frames = static_cast<long long>(std::trunc(fraction * rate));
        return QString::number(s) + QLatin1Char('.') + twoDigits(frames) + QLatin1Char('s');
    }
    return QString::number(s / 60) + QStringLiteral("m ") + twoDigits(s % 60) + QLatin1Char('s');
}

// The hour appears only once it is needed: 65 seconds give "1:05", 3725 give "1:02:05". Negative
// or non-finite times show as "0:00".
QString TimecodeListPanel::recordingTimeText(double seconds)
{
    const long long s = wholeSeconds(seconds);
    if (s < 3600)
        return QString::number((s % 3600) / 60) + QLatin1Char(':') + twoDigits(s % 60);
    return QString::number(s / 3600) + QLatin1Char(':') + twoDigits((s % 3600) / 60) + QLatin1Char(':')
           + twoDigits(s % 60);
}

// A section named " Act 1 " gives "-Act1". Without a name, or with one made of blanks, the
// position counted from 1 is used, so index 2 gives "-Section3".
QString TimecodeListPanel::exportNameSuffix(const std::optional<TimecodeSection>& named, int index)
{
    QString name = named ? trimSpacesAndTabs(named->name) : QString();
    if (name.isEmpty())
        name = QStringLiteral("Section") + QString::number(index + 1);
    name.remove(QLatin1Char(' '));
    return QLatin1Char('-') + name;
}

TimecodeSectionRow* TimecodeListPanel::rowAt(int index) const
{
    return static_cast<TimecodeSectionRow*>(m_rows->rowAt(index));
}

// ---- Import ----------------------------------------------------------------------

void TimecodeListPanel::importSectionsCSV()
{
    FilePanels::OpenOptions options;
    options.allowedExtensions = {QStringLiteral("csv"), QStringLiteral("txt")};
    options.canChooseFiles = true;
    options.canChooseDirectories = false;
    options.allowsMultipleSelection = false;
    options.prompt = QStringLiteral("Import");
    options.message = QStringLiteral("CSV of timecode sections, one per line: start,end,name (HH:MM:SS).");
    // The panel can be destroyed while the file dialog is open, so the callback holds a guarded
    // pointer and tests it before use. A cancelled dialog ends here without a message.
    QPointer<TimecodeListPanel> self(this);
    FilePanels::shared().beginOpenPanel(options, window(), [self](const FilePanels::OpenResult& result) {
        if (!self || !result || result->isEmpty())
            return;
        self->importSectionsCSVFile(result->first());
    });
}

// Gives the decoded text of a CSV file, or nothing when it cannot be read as a regular file or
// does not look like text. The caller reports both cases in the same words.
std::optional<QString> TimecodeListPanel::readCSVText(const QString& path)
{
    const Expected<QByteArray> bytes = readRegularFile(path, RegularFileKind::csv);
    if (!bytes)
        return std::nullopt;
    QString text = scheduleCSVText(*bytes);
    // NUL characters left after decoding mean binary data (or UTF-16 without
    // a byte-order mark): reading it as Latin-1 would only make garbage names.
    if (text.contains(QChar(0)))
        return std::nullopt;
    // A byte-order mark left at the front would become part of the first field and spoil its start
    // time.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// Reads, merges and reports one file. Each outcome sets importResultMessage, so the user gets an
// answer even when nothing was added.
void TimecodeListPanel::importSectionsCSVFile(const QString& path)
{
    const auto text = readCSVText(path);
    if (!text) {
        importResultMessage = QStringLiteral("Could not read ") + QFileInfo(path).fileName() + QStringLiteral(" as text.");
        return;
    }
    // The namespace is needed: inside this class the plain name finds the member function
    // importSectionsCSV(), which hides the free function.
    const SectionsCSVImport result = corvallet::importSectionsCSV(*text, projectSections());
    // With nothing added, the project is left alone and not marked dirty. Otherwise a project save
    // is requested as well.
    if (result.added > 0) {
        m_env.projectManager->setTimecodeSections(result.sections);
        m_env.projectManager->setIsDirty(true);
        if (m_peers)
            m_peers->pushTimecodeSections();
        m_env.appState->setRequestSaveProject(true);
    }
    std::optional<int> covering;
    // The sections are read from the project again so that the ones just imported are counted.
    // With no recording loaded there is nothing to compare with, and covering stays empty.
    if (m_peers && m_peers->loadedURL())
        covering = countCoveringSections(projectSections(), m_peers->ltcSections());
    importResultMessage = sectionsImportMessage(result, covering);
}

// ---- Batch clips ----------------------------------------------------------------

void TimecodeListPanel::prepareBatchExport()
{
    const auto url = m_peers ? m_peers->loadedURL() : std::nullopt;
    if (!url)
        return;
    QPointer<TimecodeListPanel> self(this);
    QPointer<TimecodeSectionsPeers> peers = m_peers;
    const QString path = *url;
    // The lambda only calls the coroutine, which copies the captures into its own parameters. The
    // coroutine therefore does not depend on the lambda living on after its first wait.
    spawnOnMain([self, peers, path] { return countTracksThenShowSheet(self, peers, path); });
}

void TimecodeListPanel::loadBatchTrackNames(int trackCount)
{
    QStringList names;
    if (CueManager* cues = cueManager(); cues && cues->sidecarMeta && cues->sidecarMeta->audioTracks)
        names = *cues->sidecarMeta->audioTracks;
    // The sidecar's names are used only when there is exactly one for each counted track; a
    // partial list could put names on the wrong tracks. With 2 names for 3 tracks, all three
    // become "Track 1" to "Track 3".
    if (names.size() != trackCount) {
        names.clear();
        for (int i = 1; i <= trackCount; ++i)
            names.append(QStringLiteral("Track ") + QString::number(i));
    }
    // The names go in first, because setting the flag opens the sheet, which reads them.
    batchTrackNames = names;
    showBatchExport = true;
}

// Takes the choices made in the sheet, asks for a folder and starts the export. Each index refers
// to the current segment list; those out of range are dropped, and if none is left no folder is
// asked for.
void TimecodeListPanel::exportSectionsAsClips(const QList<int>& indices, double before, double after,
                                              const QList<int>& trackSlots)
{
    const QList<LTCSection> segments = m_peers ? m_peers->ltcSections() : QList<LTCSection>();
    QList<TimecodeSectionsPeers::ExportItem> items;
    for (int index : indices) {
        // The original index travels with its segment, because the position in items changes when
        // just some segments are chosen: choosing 0 and 4 gives items 0 and 1.
        if (index >= 0 && index < segments.size())
            items.append({segments[index], index});
    }
    if (items.isEmpty())
        return;
    const auto n = items.size();
    FilePanels::OpenOptions options;
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = false;
    options.prompt = QStringLiteral("Export Here");
    options.message = QStringLiteral("Choose a folder for the ") + QString::number(n)
                      + (n == 1 ? QStringLiteral(" exported clip.") : QStringLiteral(" exported clips."));
    QPointer<TimecodeListPanel> self(this);
    QPointer<TimecodeSectionsPeers> peers = m_peers;
    // An empty choice of tracks is passed on as "no choice" and not as an empty list.
    const std::optional<QList<int>> chosenSlots = trackSlots.isEmpty() ? std::nullopt : std::optional<QList<int>>(trackSlots);
    FilePanels::shared().beginOpenPanel(
        options, window(), [self, peers, items, chosenSlots, before, after](const FilePanels::OpenResult& result) {
            if (!self || !result || result->isEmpty())
                return;
            // The counter is set before the task starts, so the header shows "0/n" at once and the
            // export button is hidden; runClipExport() clears it.
            self->batchProgress = BatchProgress{0, static_cast<int>(items.size())};
            const QString folder = result->first();
            spawnOnMain([self, peers, items, folder, chosenSlots, before, after] {
                return runClipExport(self, peers, items, folder, chosenSlots, before, after);
            });
        });
}

// ---- Report ------------------------------------------------------------------------

QString TimecodeListPanel::timecodeReportCSV() const
{
    QList<CueEvent> cues;
    QString showName;
    QString session;
    std::optional<QDateTime> recorded;
    if (CueManager* manager = cueManager()) {
        cues = manager->cues();
        if (const auto& meta = manager->sidecarMeta) {
            showName = meta->showName;
            session = meta->sessionType;
            // A date marked as unknown is left out even when the field holds a valid value.
            if (!meta->recordingDateUnknown && meta->recordingDate.isValid())
                recorded = meta->recordingDate;
        }
    }
    return makeTimecodeReportCSV(
        m_peers ? m_peers->ltcSections() : QList<LTCSection>(),
        [this](const LTCSection& s) -> std::optional<QString> {
            if (const auto named = namedSection(s))
                return named->name;
            return std::nullopt;
        },
        cues, showName, session, recorded);
}

void TimecodeListPanel::exportTimecodeReport()
{
    // The text is made before the save dialog opens, so the file shows the state at the click even
    // if another recording is loaded meanwhile.
    const QString text = timecodeReportCSV();
    const auto url = m_peers ? m_peers->loadedURL() : std::nullopt;
    FilePanels::SaveOptions options;
    options.canCreateDirectories = true;
    options.allowedExtensions = {QStringLiteral("csv")};
    // The recording's name without its last extension leads the file name: "evening.wav" suggests
    // "evening_timecode_report.csv".
    options.suggestedName = (url ? QFileInfo(*url).completeBaseName() : QStringLiteral("timecode"))
                            + QStringLiteral("_timecode_report.csv");
    options.prompt = QStringLiteral("Export Report");
    QPointer<TimecodeListPanel> self(this);
    FilePanels::shared().beginSavePanel(options, window(), [self, text](const FilePanels::SaveResult& result) {
        if (!self || !result || result->isEmpty())
            return;
        // The atomic write leaves no half-written report under the chosen name. A failure goes to
        // exportErrorMessage; success posts nothing.
        const Expected<void> written = writeFileAtomically(*result, text.toUtf8());
        if (!written)
            self->exportErrorMessage = written.error().message;
    });
}

// ---- Drawing --------------------------------------------------------------------------

bool TimecodeListPanel::showsEmptyState() const
{
    // Asks whether the empty state would be visible if the panel were, so the answer also holds
    // while the panel itself is hidden.
    return m_empty->isVisibleTo(const_cast<TimecodeListPanel*>(this));
}

void TimecodeListPanel::refreshNow()
{
    m_refresh->refreshNow();
}

// Brings header, rows, empty state and ticker in line with the peers. It can be run at any time
// and as often as needed, since it works from current values and not from what changed.
void TimecodeListPanel::refresh()
{
    const QList<LTCSection> segments = m_peers ? m_peers->ltcSections() : QList<LTCSection>();
    const auto url = m_peers ? m_peers->loadedURL() : std::nullopt;
    const bool unavailable = m_peers && m_peers->sourceUnavailableMessage().has_value();
    // Stored before setKeys(), because the row updater and the click handlers read m_shownSegments
    // and must find the list that the keys come from.
    m_shownSegments = segments;

    m_count->setText(QString::number(segments.size()));
    // Clips need a source that can be read; the report needs segments alone, so it stays available
    // when the recording is not.
    m_clipExport->setEnabled(!segments.isEmpty() && url.has_value() && !unavailable);
    m_report->setEnabled(!segments.isEmpty());
    const auto progress = batchProgress.value();
    m_clipExport->setVisible(!progress);
    m_progress->setVisible(progress.has_value());
    if (progress)
        m_progressText->setText(QString::number(progress->first) + QLatin1Char('/') + QString::number(progress->second));

    // Rows are identified by segment id and not by position, so a row keeps its identity when
    // others are added or removed before it.
    QStringList keys;
    keys.reserve(segments.size());
    for (const LTCSection& s : segments)
        keys.append(s.id.toString(QUuid::WithoutBraces));
    m_rows->setKeys(keys);
    m_rows->setVisible(!segments.isEmpty());
    m_empty->setVisible(segments.isEmpty());
    m_emptyText->setText(url ? tr("No timecode in this recording") : tr("No file loaded"));

    // The bar moves between refreshes only while playback is inside a segment. In a gap or on
    // pause the ticker stops, and the next playhead or play-state change decides anew.
    const bool playing = m_peers && m_peers->isPlaying() && currentSegmentIndex().has_value();
    if (playing && !m_ticker->isRunning())
        m_ticker->start();
    else if (!playing && m_ticker->isRunning())
        m_ticker->stop();
}

// Collects what one row shows and hands it over in a single setContent() call. Name and colour are
// worked out afresh each time, so a renamed section appears on the next refresh.
void TimecodeListPanel::updateRow(TimecodeSectionRow* row, const LTCSection& segment, int index,
                                  std::optional<int> current)
{
    const auto named = namedSection(segment);
    const auto url = m_peers ? m_peers->loadedURL() : std::nullopt;
    TimecodeSectionRow::Content content;
    content.index = index;
    if (named)
        content.sectionName = named->name;
    content.startLTC = segment.startLTC;
    content.endLTC = segment.endLTC;
    content.lengthText = durationText(segment.endTime - segment.startTime, m_peers ? m_peers->fps() : 25);
    content.recordingTimeText = recordingTimeText(segment.startTime);
    content.color = segmentColor(index);
    // An empty optional never equals a number, so no row is current when the playhead is outside
    // all segments.
    content.current = current == index;
    double t = m_peers ? m_peers->currentTime() : 0;
    // While playing, the current row uses the player's own time, the same one tickCurrentRow()
    // uses. With the published time, a refresh could make the bar jump back between ticks.
    if (content.current && m_peers && m_peers->isPlaying() && std::isfinite(m_peers->playerTime()))
        t = m_peers->playerTime();
    content.fraction = segmentProgress(segment, t);
    content.exporting = exportingSectionID.value() == segment.id;
    content.exportEnabled = url && !url->isEmpty() && !(m_peers && m_peers->sourceUnavailableMessage());
    row->setContent(content);
}

// Moves the bar of the current row and touches nothing else, which keeps the frequent ticks cheap.
void TimecodeListPanel::tickCurrentRow()
{
    if (!m_peers || !m_peers->isPlaying())
        return;
    const auto current = currentSegmentIndex();
    // The index comes from the peers' present list, while m_shownSegments dates from the last
    // refresh; the two can differ in length until the next one.
    if (!current || *current >= m_shownSegments.size())
        return;
    double t = m_peers->playerTime();
    // The player may have no usable time yet; the published playhead time then stands in.
    if (!std::isfinite(t))
        t = m_peers->currentTime();
    if (auto* row = rowAt(*current))
        row->setFraction(segmentProgress(m_shownSegments[*current], t));
}

// Hands waiting import and export messages to the alert center. It runs when either message
// changes and again when the panel is shown, so it must cope with both being empty.
void TimecodeListPanel::postNotices()
{
    AlertCenter& center = m_env.alerts ? *m_env.alerts : AlertCenter::shared();
    if (std::optional<QString> message = importResultMessage.value(); message) {
        static const NoticeFromMessage imported{QStringLiteral("Sections Imported"), AppNotice::Style::banner, false, 12.0,
                                                std::nullopt};
        // The notice works on a local copy, and what is left in it afterwards is written back. The
        // write can set off this method again, so the holder's value decides whether anything more
        // is posted.
        imported.trigger(message, center);
        importResultMessage = message;
    }
    if (std::optional<QString> message = exportErrorMessage.value(); message) {
        static const NoticeFromMessage failed{QStringLiteral("Export Failed"), AppNotice::Style::banner, true,
                                              std::nullopt, std::nullopt};
        failed.trigger(message, center);
        exportErrorMessage = message;
    }
}

void TimecodeListPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Picks up a message that is still waiting when the panel comes into view.
    postNotices();
}

void TimecodeListPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Palette::gray10());
}

}  // namespace corvallet
