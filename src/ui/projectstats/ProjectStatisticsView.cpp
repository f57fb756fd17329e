/*
 * Draws a scrolling page of figures about a project's recordings: tiles, detail sections and a
 * table with one row per take. Showing the view creates the loader once and starts a reload, which
 * first has the files and the video folder looked up asynchronously and then hands the takes to
 * the loader. The loader's signals lead to queued redraws, and a redraw builds a whole new page
 * from the loader's current takes and swaps it into the scroll area. A generation counter ties the
 * asynchronous steps together: a reload or a cancel raises it, and results that carry an older
 * number are dropped. The text getters at the end find labels in the current page by object name,
 * so the names given while drawing and the names looked up must stay the same.
 */
#include "ui/projectstats/ProjectStatisticsView.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/StyledLabel.h"

#include "appstate/VideoFolder.h"
#include "cloudnotes/NotesCloudClient.h"
#include "foundation/DateByteText.h"
#include "foundation/FolderQueues.h"
#include "project/ProjectManager.h"
#include "project/ProjectRecording.h"
#include "statistics/StatsCueBucket.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

namespace {

// Shown in place of a figure that has not been read yet, so that an unfinished count is not taken
// for a real zero.
const QString kCalculating = QString::fromUtf16(u"Calculating\u2026");

// The name is what the getters at the end of the file find a label by; labels drawn without one
// are for display only.
QLabel* statsLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                   const QString& name = QString())
{
    return styledLabel(text, font, color, parent, name);
}

// Sets spacing and weight only; the capitals come from the title strings themselves.
QFont capsFont()
{
    QFont f = Typography::monospacedFont(9, Typography::Weight::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return f;
}

// A tile's backdrop: the primary colour at 5 % with rounded corners.
class StatsTile : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(shape, Palette::withOpacity(Palette::primary(), 0.05));
    }
};

// Only exactly one is singular, so 0 gives "takes", as 2 does.
QString takesWord(int count)
{
    return count == 1 ? QStringLiteral("take") : QStringLiteral("takes");
}

// Converts to local time before taking the date, because the day can differ: 23:30 UTC on 3 March
// is already 4 March where clocks run two hours ahead.
QString abbreviatedDate(const QDateTime& date)
{
    return abbreviatedDateText(date.toLocalTime().date());
}

}  // namespace

// What one reload has found out, carried as a unit to applyResolved. An unset videoFolderPath
// means that the project has no external folder, and videoFolderUsable starts as true so that this
// case needs no check.
struct ProjectStatisticsView::Resolved {
    QList<ProjectStatisticsLoader::TakeSource> sources;
    std::optional<QString> videoFolderPath;
    bool videoFolderUsable = true;
};

// Both project and cloud may be null. The loader is not made here but on the first show, so a view
// that is never shown reads nothing.
ProjectStatisticsView::ProjectStatisticsView(ProjectManager* project, NotesCloudClient* cloud, QWidget* parent,
                                             ProjectStatisticsLoader::Options loaderOptions)
    : QWidget(parent), m_project(project), m_cloud(cloud), m_loaderOptions(std::move(loaderOptions))
{
    setObjectName(QStringLiteral("projectStatistics"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    // Lets the page take the width of the viewport, so the tiles and rows stretch and shrink with
    // the window.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(m_scroll);
    if (m_project)
        connect(m_project, &ProjectManager::recordingsChanged, this, &ProjectStatisticsView::recordingsChanged);
    if (m_cloud)
        connect(m_cloud, &NotesCloudClient::teamMembersChanged, this, &ProjectStatisticsView::scheduleRedraw);
}

// The loader is a child object, deleted only after this body by the QObject base, so it still
// exists here to be cancelled.
ProjectStatisticsView::~ProjectStatisticsView()
{
    if (m_loader)
        m_loader->cancel();
}

void ProjectStatisticsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Made once and kept across later shows; connecting again on each show would deliver every
    // signal several times.
    if (!m_loader) {
        m_loader = new ProjectStatisticsLoader(m_loaderOptions, this);
        connect(m_loader, &ProjectStatisticsLoader::takesChanged, this, &ProjectStatisticsView::scheduleRedraw);
        connect(m_loader, &ProjectStatisticsLoader::doneChanged, this, &ProjectStatisticsView::scheduleRedraw);
        connect(m_loader, &ProjectStatisticsLoader::totalChanged, this, &ProjectStatisticsView::scheduleRedraw);
    }
    // Noted before the reload so that recordingsChanged has a count to compare with from now on.
    m_recordingCount = m_project ? int(m_project->recordings().size()) : 0;
    reload();
    // Draws at once with what is known now; the files are still being looked up, and applyResolved
    // asks for another redraw when they arrive.
    redraw();
}

// Hiding ends both the lookup and the reading; the next show starts again from the beginning.
void ProjectStatisticsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    cancelLoading();
}

void ProjectStatisticsView::recordingsChanged()
{
    // A hidden view needs no update, because showEvent takes the count and reloads anyway.
    if (!isVisible() || !m_project)
        return;
    const int count = int(m_project->recordings().size());
    // Only a different number of recordings starts a new reading: going from 12 to 13 reloads,
    // while a signal that leaves 12 at 12 does nothing.
    if (m_recordingCount && *m_recordingCount == count)
        return;
    m_recordingCount = count;
    reload();
}

// Runs in up to three steps: the project looks up the files, the video folder is checked if there
// is one, and applyResolved starts the loader. The later steps may run after the view is hidden,
// reloaded or destroyed, so they carry a guarded pointer and the generation they belong to.
void ProjectStatisticsView::reload()
{
    if (!m_loader)
        return;
    // Raising the counter first makes the callbacks of an earlier reload stale. If reload 4 is
    // still waiting when reload 5 starts, its results arrive with 4, find 5 and are dropped.
    const quint64 generation = ++m_generation;
    const std::optional<QUrl> videoFolder = m_project ? m_project->externalVideoFolder() : std::nullopt;
    const QPointer<ProjectStatisticsView> self(this);
    // The project finds its takes' files (each drive on its own folder's
    // queue, one that hangs left out); the video folder's state is read on
    // that folder's queue; both hand back here.
    const auto withFiles = [self, generation, videoFolder](const QList<ProjectRecording>& recordings,
                                                           const QHash<QUuid, QUrl>& files) {
        // The pointer has to be tested first: once the view is gone there is no generation to
        // read.
        if (!self || generation != self->m_generation)
            return;
        Resolved resolved;
        for (const ProjectRecording& r : recordings) {
            ProjectStatisticsLoader::TakeSource source;
            source.id = r.id;
            source.name = r.filename;
            source.date = r.madeAt();
            // A take that has no entry in the map keeps the default path; it is still added, so it
            // stays in the list handed to the loader.
            if (const auto url = files.constFind(r.id); url != files.cend())
                source.path = url->toLocalFile();
            source.hasTimecode = r.hasTimecode;
            source.hasNotes = r.hasNotes;
            source.fallbackBytes = r.size;
            resolved.sources.append(source);
        }
        // Without an external folder there is nothing to check, so the result is applied directly,
        // with no path and the usable flag still true.
        if (!videoFolder) {
            self->applyResolved(generation, resolved);
            return;
        }
        resolved.videoFolderPath = videoFolder->toLocalFile();
        auto* watcher = new QFutureWatcher<bool>(self);
        // Connected before setFuture so that the finished signal cannot be missed when the check
        // ends quickly. The lambda is mutable because it completes its own copy of resolved.
        connect(watcher, &QFutureWatcher<bool>::finished, self, [self, watcher, generation, resolved]() mutable {
            // Deletion waits for the event loop, so the result can still be read on the next line.
            watcher->deleteLater();
            resolved.videoFolderUsable = watcher->result();
            self->applyResolved(generation, resolved);
        });
        watcher->setFuture(FolderQueues::future(videoFolder->toLocalFile(), [videoFolder] { return isUsableFolder(*videoFolder); }));
    };
    // With no project the same path is taken with empty lists, which also clears what the loader
    // held from before.
    if (!m_project) {
        withFiles({}, {});
        return;
    }
    // The recordings are read when the files arrive, not when the lookup starts, so the list is
    // the project's current one at that moment.
    m_project->resolveRecordingURLs([self, withFiles](const QHash<QUuid, QUrl>& files) {
        if (self && self->m_project)
            withFiles(self->m_project->recordings(), files);
    });
}

// Tests the generation again, because the folder check is a second wait during which the view may
// have been hidden or reloaded.
void ProjectStatisticsView::applyResolved(quint64 generation, const Resolved& resolved)
{
    if (generation != m_generation || !m_loader)
        return;  // a later reload or a cancel replaced this one
    m_videoFolderPath = resolved.videoFolderPath;
    m_videoFolderUsable = resolved.videoFolderUsable;
    m_loader->load(resolved.sources);
    // Asked for explicitly because the folder text may have changed even if the loader's figures
    // did not.
    scheduleRedraw();
}

// The two steps stop different stages: the new generation discards a lookup still under way, and
// the loader's cancel deals with takes already handed over.
void ProjectStatisticsView::cancelLoading()
{
    ++m_generation;
    if (m_loader)
        m_loader->cancel();
}

// True while fewer takes are done than expected: 3 of 10 is loading, while 10 of 10 and 0 of 0 are
// not. True also implies that the loader exists, which redraw relies on.
bool ProjectStatisticsView::isLoading() const
{
    return m_loader && m_loader->done() < m_loader->total();
}

// Computed afresh from the loader's takes at each call, so during loading it gives partial
// figures. Before the first show there is no loader and the figures are those of an empty list.
ProjectStatistics ProjectStatisticsView::statistics() const
{
    return ProjectStatistics::compute(m_loader ? m_loader->takes() : QList<TakeStatsInput>());
}

// Gives a single date when both ends fall on the same local day, so takes at 09:00 and 21:00 on 3
// March show one date and not a range. If either end is missing it gives a single space, the blank
// caption that the tiles use too.
QString ProjectStatisticsView::dateRangeText(const std::optional<QDateTime>& first, const std::optional<QDateTime>& last)
{
    if (!first || !last)
        return QStringLiteral(" ");
    if (*first != *last && first->toLocalTime().date() != last->toLocalTime().date())
        return abbreviatedDate(*first) + QStringLiteral(" to ") + abbreviatedDate(*last);
    return abbreviatedDate(*first);
}

// Largest count first, equal counts by name in code point order, so the order is the same at each
// redraw. Light 2, Sound 5 and Audio 2 come out as Sound, Audio, Light.
QList<QPair<QString, int>> ProjectStatisticsView::sortNameCountPairs(const QMap<QString, int>& counts)
{
    QList<QPair<QString, int>> pairs;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        pairs.append({it.key(), it.value()});
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second)
            return a.second > b.second;
        return ProjectStatistics::codePointLess(a.first, b.first);
    });
    return pairs;
}

// Merges requests: while one redraw is queued, further calls return at once. Nothing is lost by
// that, since redraw reads the loader's state when it runs and not when it was asked for.
void ProjectStatisticsView::scheduleRedraw()
{
    if (m_redrawQueued)
        return;
    m_redrawQueued = true;
    // While reads keep arriving the page is drawn at most ten times a second
    // (each draw sums the totals and fills the table again); otherwise at once.
    QTimer::singleShot(isLoading() ? 100 : 0, this, [this] {
        // Cleared before drawing, so that a request made during the redraw queues another one and
        // is not swallowed.
        m_redrawQueued = false;
        redraw();
    });
}

// Builds the complete page before touching the one on display, then swaps them. Pointers into the
// old page, m_table among them, must not be kept across a call.
void ProjectStatisticsView::redraw()
{
    const bool loading = isLoading();
    const ProjectStatistics stats = statistics();
    const QList<ProjectRecording> recordings = m_project ? m_project->recordings() : QList<ProjectRecording>();

    // Has no parent until setWidget hands it to the scroll area, which then owns it; the widgets
    // below are children of the page and go with it.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("statisticsPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);
    column->setAlignment(Qt::AlignTop);
    // The previous table belongs to the page about to be replaced, and the empty state makes no
    // new one.
    m_table = nullptr;

    // Decided by the project's own list, not by the loader's takes, so the figures already have
    // their frame while the loader has nothing yet.
    if (recordings.isEmpty()) {
        auto* empty = new QWidget(page);
        empty->setObjectName(QStringLiteral("emptyState"));
        auto* l = new QVBoxLayout(empty);
        l->setContentsMargins(0, 60, 0, 0);
        l->setSpacing(8);
        auto* symbol = new PlainLabel(empty);
        symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("chart.bar"), SymbolIcon::boxSizeForPointSize(28),
                                             Palette::secondary(), devicePixelRatioF()));
        l->addWidget(symbol, 0, Qt::AlignHCenter);
        l->addWidget(statsLabel(QStringLiteral("No recordings yet"), Typography::font(Typography::TextStyle::Headline),
                                Palette::primary(), empty),
                     0, Qt::AlignHCenter);
        l->addWidget(statsLabel(QStringLiteral("Record a take and its numbers will show up here."),
                                Typography::font(Typography::TextStyle::Caption), Palette::secondary(), empty),
                     0, Qt::AlignHCenter);
        column->addWidget(empty);
    } else {
        // Header line.
        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        // The loader may be used without a null test here, because loading is only true when it
        // exists.
        if (loading) {
            auto* progress = new QProgressBar(page);
            progress->setFixedWidth(140);
            progress->setTextVisible(false);
            // A range of 0 to 0 would turn the bar into a busy indicator, hence the lower limit of
            // 1.
            progress->setRange(0, std::max(m_loader->total(), 1));
            progress->setValue(m_loader->done());
            header->addWidget(progress);
        }
        header->addWidget(statsLabel(
            loading ? QString::fromUtf16(u"Calculating\u2026 %1 of %2 recordings").arg(m_loader->done()).arg(m_loader->total())
                    : QStringLiteral("Read from the recordings and their cue files. Nothing is changed."),
            Typography::font(Typography::TextStyle::Caption), Palette::secondary(), page, QStringLiteral("headerText")));
        header->addStretch(1);
        column->addLayout(header);

        // Figure tiles.
        const auto duration = [](double seconds) { return ProjectStatistics::durationText(seconds); };
        // The test keeps the division from running with a zero count. The divisor is timedCount
        // and not recordingCount: 5400 seconds over 3 timed takes average 1800, however many
        // recordings there are.
        const QString average = stats.timedCount >= 1
                                    ? QStringLiteral("average ") + duration(stats.totalSeconds / stats.timedCount)
                                    : QStringLiteral(" ");
        // A value reads as calculating only while loading is on and nothing has been counted for
        // it; as soon as a first figure is in, the partial sum is shown, and after loading a zero
        // stands as a real zero.
        const struct {
            QString label, value, caption;
        } tiles[] = {
            {QStringLiteral("RECORDINGS"), QString::number(stats.recordingCount),
             stats.notFoundCount >= 1 ? QString::number(stats.notFoundCount) + QStringLiteral(" not found")
                                      : dateRangeText(stats.firstDate, stats.lastDate)},
            {QStringLiteral("RECORDED TIME"),
             loading && stats.timedCount == 0 ? kCalculating : duration(stats.totalSeconds), average},
            {QStringLiteral("CUES RECORDED"),
             loading && stats.cueReadCount == 0 ? kCalculating : QString::number(stats.totalCues),
             stats.busiestName ? QStringLiteral("busiest: %1 (%2)").arg(*stats.busiestName).arg(stats.busiestCues)
                               : QStringLiteral(" ")},
            {QStringLiteral("NOTES"), loading && stats.cueReadCount == 0 ? kCalculating : QString::number(stats.totalNotes),
             QStringLiteral("in %1 %2").arg(stats.takesWithNotes).arg(takesWord(stats.takesWithNotes))},
            {QStringLiteral("TIMECODE"), QString::number(stats.takesWithTimecode),
             takesWord(stats.takesWithTimecode) + QStringLiteral(" with timecode")},
            {QStringLiteral("DISK USED"), loading && stats.totalBytes == 0 ? kCalculating : fileByteCountText(stats.totalBytes),
             QStringLiteral(" ")},
        };
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(12);
        int index = 0;
        for (const auto& t : tiles) {
            auto* tile = new StatsTile(page);
            // The tile's label is part of its object name, so changing a label also changes what
            // tileValue and tileCaption must be called with.
            tile->setObjectName(QStringLiteral("tile:") + t.label);
            tile->setMinimumWidth(10);
            auto* l = new QVBoxLayout(tile);
            l->setContentsMargins(12, 12, 12, 12);
            l->setSpacing(4);
            l->addWidget(statsLabel(t.label, capsFont(), Palette::secondary(), tile));
            l->addWidget(statsLabel(t.value, Typography::monospacedDigitFont(22, Typography::Weight::Semibold),
                                    Palette::primary(), tile, QStringLiteral("value")));
            QLabel* caption = statsLabel(t.caption, Typography::font(Typography::TextStyle::Caption), Palette::secondary(),
                                         tile, QStringLiteral("caption"));
            // An explicit minimum replaces the label's own, which is the width of its full text;
            // without it a long take name would keep the column from shrinking.
            caption->setMinimumWidth(1);
            l->addWidget(caption);
            // Fills three columns row by row: index 4 lands in row 1, column 1, both counted from
            // 0.
            grid->addWidget(tile, index / 3, index % 3);
            ++index;
        }
        for (int c = 0; c < 3; ++c)
            grid->setColumnStretch(c, 1);
        column->addLayout(grid);

        const auto divider = [page] {
            auto* line = new QFrame(page);
            line->setFrameShape(QFrame::HLine);
            line->setFixedHeight(1);
            // HexArgb keeps the alpha of the separator colour; the default form of name() would
            // drop it and draw an opaque line.
            line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Palette::separator().name(QColor::HexArgb)));
            return line;
        };
        column->addWidget(divider());

        // Detail sections.
        auto* details = new QVBoxLayout;
        details->setSpacing(20);
        // Adds one titled block to details. The title and the row labels become object names, by
        // which rowValue finds a value, so labels should differ within a section.
        const auto section = [&](const QString& title, const QList<QPair<QString, QString>>& rows) {
            auto* box = new QWidget(page);
            box->setObjectName(QStringLiteral("section:") + title);
            auto* l = new QVBoxLayout(box);
            l->setContentsMargins(0, 0, 0, 0);
            l->setSpacing(6);
            l->addWidget(statsLabel(title, capsFont(), Palette::secondary(), box));
            for (const auto& [label, value] : rows) {
                auto* row = new QHBoxLayout;
                row->setSpacing(8);
                QLabel* name = statsLabel(label, Typography::font(Typography::TextStyle::Callout), Palette::primary(), box,
                                          QStringLiteral("rowLabel"));
                // The same width in each section lines the values up in one column down the page.
                name->setFixedWidth(160);
                row->addWidget(name);
                QLabel* v = statsLabel(value, Typography::font(Typography::TextStyle::Callout), Palette::secondary(), box,
                                       QStringLiteral("rowValue:") + label);
                v->setMinimumWidth(1);
                row->addWidget(v);
                row->addStretch(1);
                l->addLayout(row);
            }
            details->addWidget(box);
        };
        section(QStringLiteral("TAKE LENGTH"),
                {{QStringLiteral("Longest"),
                  stats.longestSeconds ? duration(*stats.longestSeconds) + QStringLiteral("  ") + stats.longestName.value_or(QString())
                                       : kCalculating},
                 {QStringLiteral("Average"),
                  stats.timedCount >= 1 ? duration(stats.totalSeconds / stats.timedCount) : kCalculating}});
        QList<QPair<QString, QString>> cueRows;
        // Follows the fixed order of the buckets and leaves out those without cues, so rows do not
        // change places as counts grow.
        for (StatsCueBucket bucket : StatsCueBuckets::all())
            if (stats.cuesByBucket.value(bucket) > 0)
                cueRows.append({StatsCueBuckets::rawValue(bucket), QString::number(stats.cuesByBucket.value(bucket))});
        if (stats.totalCues == 0)
            cueRows.append({QStringLiteral("None"), loading ? kCalculating : QStringLiteral("No cue files found")});
        section(QStringLiteral("CUES BY SOURCE"), cueRows);
        if (!stats.notesByDepartment.isEmpty()) {
            QList<QPair<QString, QString>> noteRows;
            for (const auto& [name, count] : sortNameCountPairs(stats.notesByDepartment))
                noteRows.append({name, QString::number(count)});
            section(QStringLiteral("NOTES BY DEPARTMENT"), noteRows);
        }
        QList<QPair<QString, QString>> sessionRows;
        // While loading, the count under Unknown is labelled as calculating, so rowValue finds it
        // as "Unknown" only once loading has ended.
        for (const auto& [type, count] : stats.takesBySessionType)
            sessionRows.append({loading && type == QLatin1String("Unknown") ? kCalculating : type, QString::number(count)});
        section(QStringLiteral("SESSIONS"), sessionRows);
        section(QStringLiteral("TIMECODE"),
                {{QStringLiteral("Takes with timecode"), QString::number(stats.takesWithTimecode)},
                 {QStringLiteral("Named sections"),
                  QString::number(m_project ? m_project->timecodeSections().size() : 0)}});
        // The path comes from the last applied reload and not from the project directly, so it
        // matches the usable flag found with it.
        QList<QPair<QString, QString>> storage;
        storage.append({QStringLiteral("Video folder"),
                        m_videoFolderPath ? *m_videoFolderPath + (m_videoFolderUsable ? QString() : QStringLiteral("  (not found)"))
                                          : QStringLiteral("Beside the project file")});
        if (stats.notFoundCount >= 1)
            storage.append({QStringLiteral("Not found"),
                            QStringLiteral("%1 of %2").arg(stats.notFoundCount).arg(stats.recordingCount)});
        section(QStringLiteral("STORAGE"), storage);
        if (m_project && m_project->liveNotesCloudEnabled()) {
            // An empty member list shows this hint instead of 0. Otherwise members with the status
            // pending are left out: 5 members, 2 of them pending, give 3.
            QString members = QStringLiteral("Open the Members tab to load");
            if (m_cloud && !m_cloud->teamMembers().isEmpty()) {
                int active = 0;
                for (const auto& member : m_cloud->teamMembers())
                    if (member.status != QLatin1String("pending"))
                        ++active;
                members = QString::number(active);
            }
            section(QStringLiteral("CLOUD"), {{QStringLiteral("Members"), members}});
        }
        column->addLayout(details);
        column->addWidget(divider());

        // Recordings table.
        auto* block = new QVBoxLayout;
        block->setSpacing(8);
        block->addWidget(statsLabel(QStringLiteral("RECORDINGS"), capsFont(), Palette::secondary(), page));
        const QList<TakeStatsInput> takes = m_loader ? m_loader->takes() : QList<TakeStatsInput>();
        m_table = new QTableWidget(int(takes.size()), 5, page);
        m_table->setObjectName(QStringLiteral("recordingsTable"));
        m_table->setHorizontalHeaderLabels(
            {QStringLiteral("Date"), QStringLiteral("Name"), QStringLiteral("Length"), QStringLiteral("Cues"), QStringLiteral("Notes")});
        m_table->verticalHeader()->hide();
        m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_table->setSelectionMode(QAbstractItemView::NoSelection);
        m_table->setFocusPolicy(Qt::NoFocus);
        m_table->setShowGrid(false);
        m_table->setTextElideMode(Qt::ElideMiddle);
        m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The table never scrolls downwards by itself; it is given the height of all its rows
        // below, and the page scrolls instead.
        m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_table->setFont(Typography::monospacedDigitFont(11));
        m_table->horizontalHeader()->setFont(Typography::monospacedDigitFont(11, Typography::Weight::Semibold));
        const int widths[] = {150, 300, 80, 60, 60};
        for (int c = 0; c < 5; ++c)
            m_table->setColumnWidth(c, widths[c] + 12);
        for (int row = 0; row < takes.size(); ++row) {
            const TakeStatsInput& t = takes[row];
            // Adds up the values of a map, so 3 and 4 under two keys give 7. An empty map gives 0,
            // which is shown as a number and differs from a map that is not there at all.
            const auto sum = [](const auto& map) {
                int total = 0;
                for (auto it = map.cbegin(); it != map.cend(); ++it)
                    total += it.value();
                return total;
            };
            // Tells two kinds of gap apart: an ellipsis for a take that was found but has no
            // figures yet, a dash for one whose file was not found.
            const QString missing = t.found ? QString::fromUtf16(u"\u2026") : QStringLiteral("-");
            const QStringList cells{
                t.date ? sessionDateText(*t.date) : QStringLiteral("-"),
                t.name,
                !t.found ? QStringLiteral("not found")
                         : (t.durationSeconds ? duration(*t.durationSeconds) : QString::fromUtf16(u"\u2026")),
                t.cuesBySource ? QString::number(sum(*t.cuesBySource)) : missing,
                t.notesByDepartment ? QString::number(sum(*t.notesByDepartment)) : missing,
            };
            for (int c = 0; c < 5; ++c) {
                auto* item = new QTableWidgetItem(cells[c]);
                // Date and name sit on the left; the three figure columns are right-aligned so
                // that their digits line up.
                item->setTextAlignment((c < 2 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
                m_table->setItem(row, c, item);
            }
            m_table->setRowHeight(row, QFontMetrics(m_table->font()).height() + 8);
        }
        // Must use the same row height as the loop above, or rows are cut off with no scroll bar
        // to reach them. With a font height of 14, 10 rows take 10 times 22, plus 4, plus the
        // header.
        m_table->setFixedHeight(m_table->horizontalHeader()->sizeHint().height()
                                + int(takes.size()) * (QFontMetrics(m_table->font()).height() + 8) + 4);
        block->addWidget(m_table);
        column->addLayout(block);
    }
    column->addStretch(1);

    // Read before the old page is taken out, since the bar's range and value depend on the widget
    // it scrolls.
    const int scrolled = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    // Taken out first because setWidget deletes the widget it replaces at once; deleteLater lets
    // events still pending in the old page finish.
    if (QWidget* old = m_scroll->takeWidget())
        old->deleteLater();
    m_page = page;
    m_scroll->setWidget(page);
    // Puts the reader back where they were, so redraws during loading do not jump to the top; the
    // bar limits the value if the new page is shorter.
    m_scroll->verticalScrollBar()->setValue(scrolled);
    emit redrawn();
}

// Searches the current page only, so an old page awaiting deletion is not consulted. Gives an
// empty string before the first draw, in the empty state and for an unknown label.
QString ProjectStatisticsView::tileValue(const QString& label) const
{
    const QWidget* tile = m_page ? m_page->findChild<QWidget*>(QStringLiteral("tile:") + label) : nullptr;
    const QLabel* value = tile ? tile->findChild<QLabel*>(QStringLiteral("value")) : nullptr;
    return value ? value->text() : QString();
}

QString ProjectStatisticsView::tileCaption(const QString& label) const
{
    const QWidget* tile = m_page ? m_page->findChild<QWidget*>(QStringLiteral("tile:") + label) : nullptr;
    const QLabel* caption = tile ? tile->findChild<QLabel*>(QStringLiteral("caption")) : nullptr;
    return caption ? caption->text() : QString();
}

// No value means that the section or row is not on the page, which a caller can tell apart from a
// row whose text is empty.
std::optional<QString> ProjectStatisticsView::rowValue(const QString& section, const QString& label) const
{
    const QWidget* box = m_page ? m_page->findChild<QWidget*>(QStringLiteral("section:") + section) : nullptr;
    const QLabel* value = box ? box->findChild<QLabel*>(QStringLiteral("rowValue:") + label) : nullptr;
    if (!value)
        return std::nullopt;
    return value->text();
}

// The row labels share one object name, so all of them are collected, in the order in which the
// section created them.
QStringList ProjectStatisticsView::rowLabels(const QString& section) const
{
    QStringList labels;
    const QWidget* box = m_page ? m_page->findChild<QWidget*>(QStringLiteral("section:") + section) : nullptr;
    if (box)
        for (const QLabel* l : box->findChildren<QLabel*>(QStringLiteral("rowLabel")))
            labels.append(l->text());
    return labels;
}

// Empty both before the first draw and in the empty state, which has no header line.
QString ProjectStatisticsView::headerText() const
{
    const QLabel* l = m_page ? m_page->findChild<QLabel*>(QStringLiteral("headerText")) : nullptr;
    return l ? l->text() : QString();
}

// Follows the loader's takes as of the last redraw, and is 0 when the page has no table.
int ProjectStatisticsView::tableRowCount() const
{
    return m_table ? m_table->rowCount() : 0;
}

// Gives the five cell texts in column order, or an empty list for a row outside the table.
QStringList ProjectStatisticsView::tableRow(int row) const
{
    QStringList cells;
    if (!m_table || row < 0 || row >= m_table->rowCount())
        return cells;
    for (int c = 0; c < m_table->columnCount(); ++c)
        cells.append(m_table->item(row, c) ? m_table->item(row, c)->text() : QString());
    return cells;
}

// False before the first draw as well, so false alone does not mean that recordings are shown.
bool ProjectStatisticsView::showsEmptyState() const
{
    return m_page && m_page->findChild<QWidget*>(QStringLiteral("emptyState")) != nullptr;
}

}  // namespace corvallet
