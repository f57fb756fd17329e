/*
 * Shows the state of playback, cue loading and signal inputs as label and value rows, beside a
 * live tail of the log, the output audit trail and a button that saves a report bundle. Manager
 * signals go through two coalescers, one redrawing the rows and one the log, and the row texts
 * come from functions that work on plain values. Whether the cue files exist is asked on a
 * background queue, and the answer is kept in members that the rows read, so a redraw does not
 * wait for a disk. The managers must outlive the tab, as they are used through plain pointers.
 */
#include "ui/diagnostics/DiagnosticsPreferencesTab.h"
#include "ui/kit/HandBackOf.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "links/MIDIInputManager.h"
#include "log/AppLogManager.h"
#include "log/OutputAuditLog.h"
#include "osc/OSCManager.h"
#include "platform/desktop/Workspace.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/OutputAuditView.h"
#include "ui/preferences/PreferenceCard.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

namespace {

const QString kNone = QStringLiteral("None");
const QString kDash = QStringLiteral("\u2014");

// Rounds for display: 29.97 becomes "30.0" and 23.976 becomes "24.0", so the text can't tell such
// rates from whole ones.
QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Keeps "no URL" apart from an empty path by passing nullopt through. A URL that is not a file URL
// gives its path part, without scheme or host.
std::optional<QString> localPath(const std::optional<QUrl>& url)
{
    if (!url)
        return std::nullopt;
    return url->isLocalFile() ? url->toLocalFile() : url->path();
}

// The level is matched exactly and with case, so "error" or an unknown level gets the primary
// color.
QColor levelColor(const QString& level)
{
    if (level == QLatin1String("ERROR"))
        return Palette::red();
    if (level == QLatin1String("WARN"))
        return Palette::orange();
    return Palette::primary();
}

// One status row: the label in a 120-wide column, the value in monospace
// (at most two lines), then a spacer.
QWidget* valueRow(const QString& label, const QString& value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* name = PreferenceWidgets::label(label, Typography::systemFont(12, Typography::Weight::Semibold),
                                          Palette::secondary(), row);
    // fillRows() finds the two labels again by these object names, so a change of either name must
    // be made there too.
    name->setObjectName(QStringLiteral("label"));
    name->setFixedWidth(120);
    name->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    layout->addWidget(name, 0, Qt::AlignTop);
    const QFont mono = Typography::monospacedFont(12);
    auto* text = PreferenceWidgets::label(value, mono, Palette::primary(), row);
    text->setObjectName(QStringLiteral("value"));
    text->setWordWrap(true);
    // Wrapped text beyond two lines is cut off, which keeps a long list of sources or a long file
    // name from stretching the card.
    text->setMaximumHeight(QFontMetrics(mono).lineSpacing() * 2);
    text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    layout->addWidget(text, 1, Qt::AlignTop);
    layout->addStretch(0);
    return row;
}

}  // namespace

// The section count matters just when a file is loaded; without one the answer is the same
// whatever the count.
QString DiagnosticsPreferencesTab::ltcExtractionText(bool loaded, int ltcSectionCount)
{
    if (!loaded)
        return QStringLiteral("No file loaded");
    return ltcSectionCount > 0 ? QStringLiteral("Available in recording metadata")
                               : QStringLiteral("No timecode in recording");
}

// File name and duration depend on a loaded file, while the rate and the current timecode are
// shown as given even without one. The rows keep their number and order in both cases, which lets
// fillRows() reuse the labels.
QList<DiagnosticsPreferencesTab::Row> DiagnosticsPreferencesTab::playbackRows(const PlaybackState& state)
{
    const bool loaded = state.loadedPath.has_value();
    return {
        {QStringLiteral("Loaded file"), loaded ? fileName(*state.loadedPath) : kNone},
        {QStringLiteral("Duration"), loaded ? durationClockText(state.duration) : kDash},
        {QStringLiteral("Playback FPS"), oneDecimal(state.fps)},
        {QStringLiteral("Current timecode"), state.currentTimecode},
        {QStringLiteral("LTC extraction"), ltcExtractionText(loaded, state.ltcSectionCount)},
    };
}

QList<DiagnosticsPreferencesTab::Row> DiagnosticsPreferencesTab::cueLoadRows(int cueCount,
                                                                            const std::optional<QString>& metadataPath,
                                                                            bool metadataExists, bool recoveryExists,
                                                                            const std::optional<QString>& lightingCue)
{
    // The metadata file wins: with both files present the state is "Loaded", and the recovery file
    // counts when the metadata file is absent. The two flags come from the last disk check, so for
    // a moment they may lag behind the file name shown beside them.
    const QString state = metadataExists   ? QStringLiteral("Loaded")
                          : recoveryExists ? QStringLiteral("Recovery only")
                                           : QStringLiteral("Missing");
    return {
        {QStringLiteral("Cue count"), QString::number(cueCount)},
        {QStringLiteral("Metadata"), metadataPath ? fileName(*metadataPath) : kNone},
        {QStringLiteral("Metadata state"), state},
        {QStringLiteral("Active cue"), lightingCue.value_or(kNone)},
    };
}

// Anything detected that is not eos takes the second name, so a new ConsoleType value needs its
// own case here. The report summary uses this text as well.
QString DiagnosticsPreferencesTab::consoleName(const std::optional<ConsoleType>& console)
{
    if (!console)
        return QStringLiteral("Unknown");
    return *console == ConsoleType::eos ? QStringLiteral("ETC Eos") : QStringLiteral("GrandMA3");
}

QList<DiagnosticsPreferencesTab::Row> DiagnosticsPreferencesTab::signalsRows(const SignalsState& state)
{
    const auto listening = [](bool on) { return on ? QStringLiteral("Listening") : QStringLiteral("Off"); };
    const qsizetype count = state.midiSources.size();
    // One source gives "1 source", while none and two give "0 sources" and "2 sources". When the
    // input is not listening this row says "No sources" even if the list has names, and the names
    // row below still shows them.
    const QString midi = state.midiListening
                             ? QString::number(count) + QStringLiteral(" source") + (count == 1 ? QString() : QStringLiteral("s"))
                             : QStringLiteral("No sources");
    return {
        {QStringLiteral("LTC"), ltcStatusText(state.ltc)},
        {QStringLiteral("Detected FPS"), state.detectedFps ? oneDecimal(*state.detectedFps) : kDash},
        {QStringLiteral("Console input"), listening(state.cueInputListening)},
        {QStringLiteral("OSC control"), listening(state.remoteControlListening)},
        {QStringLiteral("Console"), consoleName(state.console)},
        {QStringLiteral("MIDI"), midi},
        {QStringLiteral("MIDI sources"), state.midiSources.isEmpty() ? kDash : state.midiSources.join(QStringLiteral(", "))},
    };
}

// Builds the cards from top to bottom, then connects the signals, then fills everything once. The
// order matters: the refresh functions write into row layouts and a log box that have to exist by
// then.
DiagnosticsPreferencesTab::DiagnosticsPreferencesTab(const Managers& managers, QWidget* parent)
    : QWidget(parent), m_managers(managers),
      m_files(std::make_unique<SerialQueue>(QStringLiteral("corvallet.diagnostics.cueload")))
{
    setObjectName(QStringLiteral("diagnosticsPreferences"));
    // All eight managers are required and later used without null checks. The assertion is
    // compiled out when QT_NO_DEBUG is set, so the caller has to keep this rule.
    Q_ASSERT(managers.appState && managers.cueManager && managers.player && managers.oscManager
             && managers.midiManager && managers.projectManager && managers.appLog && managers.outputAudit);

    // The body: a scroll view with its indicators shown around the cards,
    // 14 apart with the default padding.
    PreferenceWidgets::Page page = PreferenceWidgets::page(this, QMargins(20, 20, 20, 20), 14, true);
    page.column->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    QWidget* content = page.content;

    // One out variable serves three sections: titledSection() overwrites it, so it has to be
    // copied to its member before the next call.
    QVBoxLayout* rows = nullptr;
    page.column->addWidget(card(titledSection(QStringLiteral("Playback / Decode"), QStringLiteral("play.rectangle"), &rows)));
    m_playbackRows = rows;
    page.column->addWidget(card(titledSection(QStringLiteral("Cue Load"), QStringLiteral("list.number"), &rows)));
    m_cueLoadRows = rows;
    page.column->addWidget(card(titledSection(QStringLiteral("Signals"), QStringLiteral("waveform.path.ecg"), &rows)));
    m_signalsRows = rows;

    // "Console / Log Files": header, status line, log folder, live box.
    auto* logCard = new QWidget(content);
    auto* logColumn = new QVBoxLayout(logCard);
    logColumn->setContentsMargins(0, 0, 0, 0);
    logColumn->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(PreferenceWidgets::title(tr("Console / Log Files"), QStringLiteral("doc.text.magnifyingglass"),
                                               Palette::primary(), logCard));
    header->addStretch(1);
    m_saveBugReport = new QPushButton(tr("Save Bug Report\u2026"), logCard);
    m_saveBugReport->setObjectName(QStringLiteral("saveBugReport"));
    m_saveBugReport->setToolTip(tr("Zip diagnostics to the Desktop for support"));
    m_revealLogs = new QPushButton(tr("Reveal Logs"), logCard);
    m_revealLogs->setObjectName(QStringLiteral("revealLogs"));
    for (QPushButton* button : {m_saveBugReport, m_revealLogs}) {
        button->setFont(Typography::systemFont(11));
        header->addWidget(button);
    }
    logColumn->addLayout(header);
    m_status = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption2), Palette::secondary(),
                                        logCard);
    m_status->setObjectName(QStringLiteral("bugReportStatus"));
    m_status->setWordWrap(true);
    // Stays hidden until setStatus() has something to say, so the card has no empty line at first.
    m_status->hide();
    logColumn->addWidget(m_status);
    // The folder is read once, when the tab is built; this label does not follow a later change.
    m_logPath = PreferenceWidgets::label(m_managers.appLog->logDirectory(), Typography::monospacedFont(10),
                                         Palette::secondary(), logCard);
    m_logPath->setObjectName(QStringLiteral("logDirectory"));
    m_logPath->setWordWrap(true);
    // The same two-line limit as in the value rows, worked out from the font this label uses.
    m_logPath->setMaximumHeight(QFontMetrics(Typography::monospacedFont(10)).lineSpacing() * 2);
    m_logPath->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    logColumn->addWidget(m_logPath);
    m_logBox = new QPlainTextEdit(logCard);
    m_logBox->setObjectName(QStringLiteral("liveLog"));
    m_logBox->setReadOnly(true);
    m_logBox->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_logBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_logBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_logBox->setFont(Typography::monospacedFont(10));
    m_logBox->setMinimumHeight(160);
    m_logBox->setMaximumHeight(220);
    m_logBox->document()->setDocumentMargin(8);
    m_logBox->setStyleSheet(QStringLiteral("QPlainTextEdit { background: rgba(0,0,0,71); border: 1px solid rgba(255,255,255,20);"
                                           " border-radius: 6px; }"));
    logColumn->addWidget(m_logBox);
    page.column->addWidget(card(logCard));

    // The output audit trail, at least 320 high.
    auto* audit = new QWidget(content);
    auto* auditColumn = new QVBoxLayout(audit);
    auditColumn->setContentsMargins(0, 0, 0, 0);
    m_outputAudit = new OutputAuditView(*m_managers.outputAudit, m_managers.appState, QStringLiteral("HH:mm:ss"), audit);
    m_outputAudit->setMinimumHeight(320);
    auditColumn->addWidget(m_outputAudit);
    // The stretch factor of 1 hands spare height to the audit trail; the cards above were added
    // without one.
    page.column->addWidget(card(audit), 1);
    page.scroll->setWidget(content);

    connect(m_saveBugReport, &QPushButton::clicked, this, &DiagnosticsPreferencesTab::saveBugReport);
    connect(m_revealLogs, &QPushButton::clicked, this, &DiagnosticsPreferencesTab::revealLogs);

    // Signals that change a row's text without touching the disk are watched here and share one
    // refresh of all three sections. A value newly shown in a row needs its change signal added to
    // this list, or the row goes stale until something else redraws it.
    m_rows = new RefreshCoalescer([this] { refresh(); }, this);
    PlayerManager* player = m_managers.player;
    for (auto signal : {&PlayerManager::loadedURLChanged, &PlayerManager::durationChanged, &PlayerManager::fpsChanged,
                        &PlayerManager::currentTimecodeChanged, &PlayerManager::ltcSectionsChanged})
        m_rows->watch(player, signal);
    m_rows->watch(m_managers.cueManager, &CueManager::cuesChanged);
    for (auto signal : {&AppState::lightingCueChanged, &AppState::ltcStatusChanged, &AppState::detectedFpsChanged})
        m_rows->watch(m_managers.appState, signal);
    for (auto signal : {&OSCManager::cueInputListeningChanged, &OSCManager::remoteControlListeningChanged,
                        &OSCManager::detectedConsoleChanged})
        m_rows->watch(m_managers.oscManager, signal);
    m_rows->watch(m_managers.midiManager, &MIDIInputManager::isListeningChanged);
    m_rows->watch(m_managers.midiManager, &MIDIInputManager::sourcesChanged);
    // The two existence checks touch the disk (a take's drive may hang): on
    // the queue, when the files or the cue load change and whenever the tab
    // is shown; the row shows the newest answer.
    connect(m_managers.cueManager, &CueManager::metadataURLChanged, this, &DiagnosticsPreferencesTab::checkCueFiles);
    connect(m_managers.cueManager, &CueManager::recoveryURLChanged, this, &DiagnosticsPreferencesTab::checkCueFiles);
    connect(m_managers.cueManager, &CueManager::cueLoadRevisionChanged, this, &DiagnosticsPreferencesTab::checkCueFiles);
    m_log = new RefreshCoalescer([this] { refreshLog(); }, this);
    m_log->watch(m_managers.appLog, &AppLogManager::entriesChanged);

    // The first fill runs directly, as no signal may come for a long time. The file check comes
    // last and answers later, redrawing the cue rows when it does.
    refresh();
    refreshLog();
    checkCueFiles();
}

// Defined where SerialQueue is a complete type, which the unique_ptr holding the queue needs to
// delete it.
DiagnosticsPreferencesTab::~DiagnosticsPreferencesTab() = default;

// Wraps the content in a frame that takes its place under the same parent. The parent has to be
// read before content is moved into the frame; afterwards it would be the frame itself.
QWidget* DiagnosticsPreferencesTab::card(QWidget* content)
{
    auto* frame = new PreferenceCard(12, 0, content->parentWidget());
    content->setParent(frame);
    frame->column()->addWidget(content);
    return frame;
}

// Gives back the section and, through rows, the empty layout for its value rows. The layout
// belongs to the section's column, so the caller must neither delete it nor use it after the
// section is gone. rows must not be null.
QWidget* DiagnosticsPreferencesTab::titledSection(const QString& title, const QString& symbol, QVBoxLayout** rows)
{
    auto* section = new QWidget(this);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(PreferenceWidgets::title(title, symbol, Palette::primary(), section));
    *rows = new QVBoxLayout;
    (*rows)->setSpacing(6);
    column->addLayout(*rows);
    return section;
}

// The list in shown must be the one that belongs to this layout, since it is the record of the
// widgets in it. When the counts differ, as on the first call with an empty list, all rows are
// rebuilt; otherwise just the texts are replaced. The sections have fixed counts of 5, 4 and 7, so
// in practice the widgets are built once and a redraw does not disturb the layout's items.
void DiagnosticsPreferencesTab::fillRows(QVBoxLayout* rows, QList<QWidget*>& shown, const QList<Row>& values)
{
    if (shown.size() != values.size()) {
        // Deleting a widget also takes it out of its layout, so no stale item is left in front of
        // the new rows.
        qDeleteAll(shown);
        shown.clear();
        for (const Row& value : values) {
            // The layout is already nested in the section's column, so parentWidget() gives the
            // section, and the new row is owned by it from the start.
            shown.append(valueRow(value.first, value.second, rows->parentWidget()));
            rows->addWidget(shown.last());
        }
        return;
    }
    for (qsizetype i = 0; i < values.size(); ++i) {
        shown[i]->findChild<QLabel*>(QStringLiteral("label"))->setText(values[i].first);
        shown[i]->findChild<QLabel*>(QStringLiteral("value"))->setText(values[i].second);
    }
}

QList<DiagnosticsPreferencesTab::Row> DiagnosticsPreferencesTab::shownPlaybackRows() const
{
    const PlayerManager& player = *m_managers.player;
    // Filled by position, so the order here has to follow the fields of PlaybackState; two numbers
    // swapped would still compile.
    return playbackRows({localPath(player.loadedURL()), player.duration(), player.fps(), player.currentTimecode(),
                         int(player.ltcSections().size())});
}

// Uses the remembered existence flags and does no file access itself, so it can run on each
// refresh. The cue count and the file name are read live.
QList<DiagnosticsPreferencesTab::Row> DiagnosticsPreferencesTab::shownCueLoadRows() const
{
    const CueManager& cues = *m_managers.cueManager;
    const std::optional<LXCue> cue = m_managers.appState->lightingCue();
    return cueLoadRows(int(cues.cues().size()), cues.metadataURL(), m_metadataExists, m_recoveryExists,
                       cue ? std::optional<QString>(cue->displayText()) : std::nullopt);
}

QList<DiagnosticsPreferencesTab::Row> DiagnosticsPreferencesTab::shownSignalsRows() const
{
    const AppState& state = *m_managers.appState;
    const OSCManager& osc = *m_managers.oscManager;
    const MIDIInputManager& midi = *m_managers.midiManager;
    // Also filled by position: the two listening flags of the console come one after the other,
    // cue input first, and the compiler would not notice them exchanged.
    return signalsRows({state.ltcStatus(), state.detectedFps(), osc.isCueInputListening(), osc.isRemoteControlListening(),
                        osc.detectedConsole(), midi.isListening(), midi.sources()});
}

void DiagnosticsPreferencesTab::refresh()
{
    fillRows(m_playbackRows, m_playbackShown, shownPlaybackRows());
    fillRows(m_cueLoadRows, m_cueLoadShown, shownCueLoadRows());
    fillRows(m_signalsRows, m_signalsShown, shownSignalsRows());
}

// Starts a new check and makes the answers of earlier ones void. The paths are copied on the
// calling thread, so the queue works on its own strings and does not touch the managers or the
// tab. An absent path counts as a file that does not exist.
void DiagnosticsPreferencesTab::checkCueFiles()
{
    const std::optional<QString> metadata = m_managers.cueManager->metadataURL();
    const std::optional<QString> recovery = m_managers.cueManager->recoveryURL();
    // If the path changes while check 4 waits on a slow drive, check 5 is queued behind it; when 4
    // answers, the counter is already 5 and its result is dropped.
    const quint64 generation = ++m_fileCheck;
    QPointer<DiagnosticsPreferencesTab> self(this);
    // The hand-back object is made here, while the tab is surely alive. The work itself must not
    // use self; it just passes it on to the posted function.
    m_files->async([self, back = handBackOf(*this), generation, metadata, recovery] {
        const bool metadataExists = metadata && QFileInfo::exists(*metadata);
        const bool recoveryExists = recovery && QFileInfo::exists(*recovery);
        back.post([self, generation, metadataExists, recoveryExists] {
            // The tab is tested first, since its counter can't be read once it is gone.
            if (!self || generation != self->m_fileCheck)
                return;
            self->m_metadataExists = metadataExists;
            self->m_recoveryExists = recoveryExists;
            // Just the cue section depends on the two flags, so the other rows are left alone.
            self->fillRows(self->m_cueLoadRows, self->m_cueLoadShown, self->shownCueLoadRows());
        });
    });
}

// Files can be created or deleted on disk without any manager signal, so what was found earlier
// may no longer hold when the tab comes back into view.
void DiagnosticsPreferencesTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    checkCueFiles();
}

QStringList DiagnosticsPreferencesTab::shownLogLines() const
{
    return m_logLines;
}

// Writes the whole box anew from the newest entries, at most liveLogLines of them, and keeps the
// same texts in m_logLines, so that what shownLogLines() returns matches the box.
void DiagnosticsPreferencesTab::refreshLog()
{
    const QList<AppLogEntry>& entries = m_managers.appLog->entries();
    // The sizes are signed, so a short log gives a negative difference that is raised to 0. With
    // 30 entries more than the limit, first is 30 and the oldest 30 are left out.
    const qsizetype first = std::max<qsizetype>(0, entries.size() - liveLogLines);
    QStringList lines;
    // Has to be read before clear(), which empties the document and with it the scroll range.
    const int top = m_logBox->verticalScrollBar()->value();
    m_logBox->clear();
    QTextCursor cursor(m_logBox->document());
    QTextBlockFormat block;
    block.setBottomMargin(4);
    // A cleared document still has one empty block, and the first entry goes into it. It gets its
    // margin here, while later blocks receive theirs from insertBlock().
    cursor.setBlockFormat(block);
    for (qsizetype i = first; i < entries.size(); ++i) {
        const AppLogEntry& entry = entries[i];
        // Skipping the first entry avoids an empty line at the top, as its block is already there.
        if (i > first)
            cursor.insertBlock(block);
        QTextCharFormat format;
        format.setForeground(levelColor(entry.level));
        cursor.insertText(entry.displayLine(), format);
        lines.append(entry.displayLine());
    }
    // The placeholder goes into m_logLines too, so an empty log is reported as one line and not as
    // none.
    if (entries.isEmpty()) {
        QTextCharFormat format;
        format.setForeground(Palette::tertiary());
        cursor.insertText(QStringLiteral("No log entries yet"), format);
        lines.append(QStringLiteral("No log entries yet"));
    }
    // New lines never move the box: it stays where the user left it.
    m_logBox->verticalScrollBar()->setValue(top);
    m_logLines = lines;
}

// Collects the report's values straight from the managers and not from the rows on screen, so it
// does not depend on a pending refresh. Values that are missing stay unset here, where the rows
// would put a dash, "None" or "Unknown".
DiagnosticsSummaryInputs DiagnosticsPreferencesTab::summaryInputs() const
{
    const AppState& state = *m_managers.appState;
    const PlayerManager& player = *m_managers.player;
    const OSCManager& osc = *m_managers.oscManager;
    DiagnosticsSummaryInputs in;
    in.projectPath = localPath(m_managers.projectManager->projectURL());
    in.mode = state.modeState();
    in.recording = state.isRecording();
    in.loadedPath = localPath(player.loadedURL());
    in.playbackFps = player.fps();
    in.currentTimecode = player.currentTimecode();
    in.cueCount = int(m_managers.cueManager->cues().size());
    if (const std::optional<LXCue> cue = state.lightingCue())
        in.lightingCue = cue->displayText();
    in.ltc = state.ltcStatus();
    in.detectedFps = state.detectedFps();
    in.cueInputListening = osc.isCueInputListening();
    // Asked first because consoleName() would turn a missing console into the text "Unknown" and
    // the summary could no longer tell the difference.
    if (const std::optional<ConsoleType> console = osc.detectedConsole())
        in.detectedConsole = consoleName(console);
    in.remoteControlListening = osc.isRemoteControlListening();
    in.midiSources = m_managers.midiManager->sources();
    return in;
}

// Also reveals the line, which the constructor hides; nothing here hides it again, so the last
// message stays.
void DiagnosticsPreferencesTab::setStatus(const QString& text)
{
    m_bugReportStatus = text;
    m_status->setText(text);
    m_status->show();
}

// Names the folder in the friendliest way that fits. A report.zip in the given desktop folder
// reads "Saved to report.zip on the Desktop."; any folder other than that or the home folder is
// written out with the platform's separators.
QString DiagnosticsPreferencesTab::savedReportText(const QString& archive, const QString& desktopFolder)
{
    const QFileInfo file(archive);
    const QString folder = QDir::cleanPath(file.absolutePath());
    // The desktop is tested before the home folder, so it wins where both are the same directory.
    // An empty desktopFolder has to be ruled out first, as it names no folder to compare with. The
    // paths are compared as cleaned text: a trailing slash makes no difference, but links are not
    // resolved.
    if (!desktopFolder.isEmpty() && folder == QDir::cleanPath(QFileInfo(desktopFolder).absoluteFilePath()))
        return tr("Saved to %1 on the Desktop.").arg(file.fileName());
    if (folder == QDir::cleanPath(QDir::homePath()))
        return tr("Saved to %1 in your home folder.").arg(file.fileName());
    // Both texts are given to one arg() call, so a file name that itself contains "%2" is not
    // filled in a second time.
    return tr("Saved to %1 in %2.").arg(file.fileName(), QDir::toNativeSeparators(folder));
}

// The summary is put together before the bundle is started, so it describes the moment of the
// click. The outcome arrives through the callback, which replaces the progress text with the saved
// place or the error message.
void DiagnosticsPreferencesTab::saveBugReport()
{
    setStatus(tr("Building report bundle\u2026"));
    const QString summary = diagnosticsSummary(summaryInputs());
    QPointer<DiagnosticsPreferencesTab> self(this);
    BlackBoxReport::saveBundle(
        summary,
        [self](Expected<QString> result) {
            // The tab may be closed while the bundle is being built; then the result has nowhere
            // to go and the finished signal is not sent.
            if (!self)
                return;
            if (result)
                self->setStatus(savedReportText(
                    *result, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)));
            else
                self->setStatus(tr("Bug report failed: %1").arg(result.error().message));
            // Sent after success and failure alike, once the status text is set, so a listener can
            // read the outcome from it.
            emit self->bugReportFinished();
        },
        bugReportOptions());
}

// Works on a copy, so the stored options stay as they were, and stamps the current time on each
// call; whatever time the stored options hold is not used.
BlackBoxReport::Options DiagnosticsPreferencesTab::bugReportOptions() const
{
    BlackBoxReport::Options options = m_reportOptions;
    options.now = QDateTime::currentDateTime();
    // Whether every thread's stack may be sampled (it stops them all) is
    // decided as the sample is taken, by what records or streams then; the
    // main thread's is always kept.
    return options;
}

void DiagnosticsPreferencesTab::revealLogs()
{
    Workspace::shared().revealFile(m_managers.appLog->fileURL());
}

}  // namespace corvallet
