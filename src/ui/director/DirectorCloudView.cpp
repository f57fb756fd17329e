/*
 * Builds the director's cloud page as three stacked screens and moves between them: the list of
 * shows, one show's recordings, and the live view of a followed show. The handlers change the
 * member state and then call refresh(), which works out the current screen from that state and
 * rebuilds its widgets. Showing the view loads the shows, opening a show loads its index, and
 * following a recording loads its cues, which become timed beats for the live panel. The loads are
 * coroutines that can finish after the user has moved on, so those for an opened show or a
 * followed recording carry a generation number and drop their result when it no longer matches.
 */
#include "ui/director/DirectorCloudView.h"

#include "account/AccountManager.h"
#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "foundation/Tasks.h"
#include "project/ProjectManager.h"
#include "shared-client/CloudService.h"
#include "ui/director/DirectorCloudLivePanel.h"
#include "ui/director/DirectorParts.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace corvallet {

namespace {

// Labels wrap, so long messages grow downwards instead of widening the page. A secondary label is
// the same text in white at alpha 150 of 255.
PlainLabel* text(const QString& value, Typography::TextStyle style, QWidget* parent, bool secondary = false)
{
    auto* label = new PlainLabel(value, parent);
    label->setFont(Typography::font(style));
    label->setWordWrap(true);
    if (secondary)
        label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,150);"));
    return label;
}

// Empties a row layout before it is refilled. takeAt() hands the item over, so it is deleted here;
// the widget goes through deleteLater() and stays valid until control is back in the event loop,
// even if one of its signals is still being delivered.
void clearRows(QVBoxLayout* rows)
{
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

// A show without a name is listed and titled by its code.
QString showTitle(const NotesCloudClient::CloudShow& show)
{
    return show.showName.isEmpty() ? show.code : show.showName;
}

}  // namespace

// Creates the widgets of all three pages once; later changes only set their texts and visibility
// or refill the two row layouts. The pages are children of the stack, so Qt's parent ownership
// frees them with the view.
DirectorCloudView::DirectorCloudView(NotesCloudClient& client, AccountManager& account, ProjectManager& project,
                                     AppState& state, TimecodeClock& clock, QWidget* parent)
    : QWidget(parent), m_client(&client), m_account(&account), m_project(&project), m_state(&state), m_clock(&clock)
{
    setObjectName(QStringLiteral("directorCloudView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    // Show list.
    m_showList = new QWidget(m_pages);
    auto* list = new QVBoxLayout(m_showList);
    list->setSpacing(14);
    list->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    auto* symbol = new PlainLabel(m_showList);
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("cloud"), 40, Palette::accentBlue(), devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    list->addWidget(symbol);
    auto* title = text(QStringLiteral("Run a show from the cloud"), Typography::TextStyle::Title3, m_showList);
    title->setFont(Typography::font(Typography::TextStyle::Title3, Typography::Weight::Semibold));
    title->setAlignment(Qt::AlignCenter);
    list->addWidget(title);
    auto* intro = text(QStringLiteral("Follow one of your shows live, call its cues, cuepoints and timecode sections "
                                      "with no recording or video needed."),
                       Typography::TextStyle::Callout, m_showList, true);
    intro->setAlignment(Qt::AlignCenter);
    intro->setMaximumWidth(620);
    list->addWidget(intro);
    m_showsSpinner = new Spinner(m_showList);
    list->addWidget(m_showsSpinner, 0, Qt::AlignCenter);
    m_showRows = new QVBoxLayout;
    m_showRows->setSpacing(4);
    list->addLayout(m_showRows);
    m_message = text(QString(), Typography::TextStyle::Callout, m_showList, true);
    m_message->setAlignment(Qt::AlignCenter);
    list->addWidget(m_message);
    m_retry = new QPushButton(QStringLiteral("Retry"), m_showList);
    // Retry goes through the same guard as the first load, which lets it pass because the list is
    // still empty and no load is running.
    connect(m_retry, &QPushButton::clicked, this, &DirectorCloudView::loadShows);
    list->addWidget(m_retry, 0, Qt::AlignCenter);
    m_pages->addWidget(m_showList);

    // Show page.
    m_showPage = new QWidget(m_pages);
    auto* page = new QVBoxLayout(m_showPage);
    page->setSpacing(12);
    page->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    auto* pageHeader = new QHBoxLayout;
    auto* back = new QPushButton(SymbolIcon::icon(QStringLiteral("chevron.left"), Palette::white62()),
                                 QStringLiteral("Shows"), m_showPage);
    back->setFlat(true);
    connect(back, &QPushButton::clicked, this, &DirectorCloudView::backToShows);
    pageHeader->addWidget(back);
    pageHeader->addStretch(1);
    m_pageTitle = text(QString(), Typography::TextStyle::Headline, m_showPage);
    pageHeader->addWidget(m_pageTitle);
    pageHeader->addStretch(1);
    // Takes up room on the right against the back button on the left, so the title sits nearer the
    // middle.
    pageHeader->addSpacing(44);
    page->addLayout(pageHeader);
    m_pageError = text(QString(), Typography::TextStyle::Caption, m_showPage);
    m_pageError->setStyleSheet(QStringLiteral("color: #ff453a;"));
    page->addWidget(m_pageError);
    // This row sits in the page layout itself and not in m_recordingRows, so clearRows() leaves it
    // alone when the recordings are rebuilt.
    m_timecodeRow = makeRow(QStringLiteral("clock"), QStringLiteral("Timecode only (no recording)"), QString(),
                            QString(), m_showPage);
    connect(m_timecodeRow, &QPushButton::clicked, this, &DirectorCloudView::followTimecodeOnly);
    page->addWidget(m_timecodeRow, 0, Qt::AlignHCenter);
    m_countLine = text(QString(), Typography::TextStyle::Caption, m_showPage, true);
    m_countLine->setAlignment(Qt::AlignHCenter);
    page->addWidget(m_countLine);
    m_noRecordings = text(QStringLiteral("No recordings published for this show yet."), Typography::TextStyle::Callout,
                          m_showPage, true);
    page->addWidget(m_noRecordings);
    m_recordingRows = new QVBoxLayout;
    m_recordingRows->setSpacing(4);
    page->addLayout(m_recordingRows);
    m_pages->addWidget(m_showPage);

    // Following.
    m_following = new QWidget(m_pages);
    auto* follow = new QVBoxLayout(m_following);
    follow->setContentsMargins(24, 24, 24, 24);
    follow->setSpacing(18);
    auto* followHeader = new QHBoxLayout;
    auto* stop = new QPushButton(SymbolIcon::icon(QStringLiteral("chevron.left"), Palette::white62()),
                                 QStringLiteral("Shows"), m_following);
    stop->setFlat(true);
    connect(stop, &QPushButton::clicked, this, &DirectorCloudView::stopFollowing);
    followHeader->addWidget(stop);
    followHeader->addStretch(1);
    m_followTitle = text(QString(), Typography::TextStyle::Headline, m_following);
    followHeader->addWidget(m_followTitle);
    followHeader->addStretch(1);
    followHeader->addWidget(new DirectorTimecodeChip(state, clock, m_following));
    follow->addLayout(followHeader);
    m_livePanel = new DirectorCloudLivePanel(state, clock, m_following);
    follow->addWidget(m_livePanel, 1);
    m_pages->addWidget(m_following);

    // Has to come last: refresh() touches widgets from any of the pages, so they must all exist by
    // now.
    refresh();
}

DirectorCloudView::~DirectorCloudView() = default;

// Following is tested first because m_selectedShow stays set while a show is followed. When
// following ends, the same state therefore yields the show page, and clearing the selection as
// well yields the list.
DirectorCloudView::Screen DirectorCloudView::screen() const
{
    if (isFollowing())
        return Screen::following;
    return m_selectedShow ? Screen::showPage : Screen::showList;
}

// Runs on every show of the widget. Once shows are loaded the guard in loadShows() makes this a
// no-op, while an empty or failed result is fetched again the next time.
void DirectorCloudView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    loadShows();
}

void DirectorCloudView::loadShows()
{
    // Returns without touching the state when signed out, when a list is already held, or when a
    // load is running, so two fetches of the list can't overlap.
    if (!m_account || !m_client || !m_account->isSignedIn() || !m_shows.isEmpty() || m_loadingShows)
        return;
    m_loadingShows = true;
    m_error.reset();
    refresh();
    // The view may be destroyed while the fetch is suspended. The coroutine therefore reaches
    // members through this guarded pointer and tests it again after the co_await.
    QPointer<DirectorCloudView> self(this);
    spawnOnMain([self](CancelToken) -> QCoro::Task<void> {
        if (!self || !self->m_client)
            co_return;
        const std::optional<QList<CloudShow>> shows = co_await self->m_client->fetchMyShows();
        if (!self)
            co_return;
        // No value means the fetch failed; an empty list is a valid answer. Only the failure sets
        // m_error, and refresh() uses that to choose between the error and the "no cloud shows"
        // text.
        if (!shows) {
            self->m_error = QStringLiteral("Couldn't reach ") + CorvalletKit::CloudService::hostName()
                + QStringLiteral(", check your connection and that you're signed in.");
            self->m_loadingShows = false;
            self->refresh();
            co_return;
        }
        self->m_shows = *shows;
        if (self->m_project && self->m_project->liveNotesCloudCode()) {
            // Only the project's code is upper-cased and the comparison is exact, so "ab12" in the
            // project finds a show whose code is "AB12". A match opens without a click; since a
            // filled list isn't loaded again, going back to the list doesn't reopen it.
            const QString code = self->m_project->liveNotesCloudCode()->toUpper();
            const auto own = std::find_if(self->m_shows.begin(), self->m_shows.end(),
                                          [&code](const CloudShow& show) { return show.code == code; });
            if (own != self->m_shows.end())
                self->openShow(*own, true);
        }
        self->m_loadingShows = false;
        self->refresh();
    });
}

// Selects the show at once, so the page appears with its title while the index loads. With
// automatic set, the finished load goes straight to timecode-only following; otherwise it follows
// the guide recording if there is one, and stays on the show page if not.
void DirectorCloudView::openShow(const CloudShow& show, bool automatic)
{
    m_selectedShow = show;
    m_code = show.code;
    m_recordings.clear();
    m_error.reset();
    m_loading = true;
    // Numbers this opening so that a late reply can be recognised. Open a show (1), go back (2),
    // open the same show again (3): the first reply still carries 1 and is dropped, although its
    // show code matches.
    const int generation = ++m_openGeneration;
    refresh();
    QPointer<DirectorCloudView> self(this);
    spawnOnMain([self, show, automatic, generation](CancelToken) -> QCoro::Task<void> {
        if (!self || !self->m_client)
            co_return;
        const std::optional<NotesCloudClient::DirectorIndex> index = co_await self->m_client->fetchDirectorIndex(show.code);
        // The user went back or opened another show meanwhile.
        if (!self || generation != self->m_openGeneration || !self->m_selectedShow || self->m_selectedShow->code != show.code)
            co_return;
        // The show stays selected after a failure, so the error appears on its own page and the
        // timecode-only row remains usable.
        if (!index) {
            self->m_error = QStringLiteral("Couldn't load that show's recordings.");
            self->m_loading = false;
            self->refresh();
            co_return;
        }
        self->m_recordings = index->recordings;
        self->m_sections = index->sections;
        self->m_showCuepoints = index->cuepoints;
        if (automatic) {
            self->m_timecodeOnly = true;
        } else {
            // The first recording marked as guide is taken. followRecording() starts its own load
            // of the cues, so this coroutine doesn't wait for them.
            const auto guide = std::find_if(self->m_recordings.begin(), self->m_recordings.end(),
                                            [](const CloudDirRecording& r) { return r.isGuide; });
            if (guide != self->m_recordings.end())
                self->followRecording(*guide);
        }
        // Cleared before the refresh, since the "No recordings" line is held back while m_loading
        // is set.
        self->m_loading = false;
        self->refresh();
    });
}

// Switches to the live view immediately and fills in the cues when they arrive. The old cues are
// cleared first so that another recording's cues never show under the new title; until the reply
// comes, the beats are the show's cuepoints alone.
void DirectorCloudView::followRecording(const CloudDirRecording& recording)
{
    m_selected = recording;
    m_cues.clear();
    const int generation = ++m_followGeneration;
    const QString code = m_code;
    refresh();
    QPointer<DirectorCloudView> self(this);
    spawnOnMain([self, code, recording, generation](CancelToken) -> QCoro::Task<void> {
        if (!self || !self->m_client)
            co_return;
        const std::optional<NotesCloudClient::DirectorCues> cues =
            co_await self->m_client->fetchDirectorCues(code, recording.recordingStartedAt);
        // Stopping or choosing another recording raises the generation, which makes this reply
        // stale. The recording and the show code are compared as well, so cues are stored only for
        // what is still being followed.
        if (!self || generation != self->m_followGeneration || !self->m_selected || *self->m_selected != recording
            || self->m_code != code)
            co_return;
        // A failed fetch counts as no cues and shows no error; the cuepoints stay on the strip.
        self->m_cues = cues ? cues->cues : QList<CloudDirCue>();
        self->refresh();
    });
}

// Needs no fetch, as the cuepoints came with the show's index. m_cues is empty at this point
// because stopFollowing() clears it, so the beats are cuepoints only.
void DirectorCloudView::followTimecodeOnly()
{
    m_timecodeOnly = true;
    refresh();
}

// Keeps m_shows, so the list is redrawn without a new fetch. Raising the generation discards an
// index still on its way, which could otherwise start following a show the user has left.
void DirectorCloudView::backToShows()
{
    m_selectedShow.reset();
    m_recordings.clear();
    ++m_openGeneration;
    refresh();
}

// Leaves m_selectedShow and the recordings in place, so the user returns to the show page with its
// rows intact. Raising the generation discards cues still being fetched.
void DirectorCloudView::stopFollowing()
{
    m_selected.reset();
    m_timecodeOnly = false;
    m_cues.clear();
    ++m_followGeneration;
    refresh();
}

// Merges the lighting cues, the other categories being skipped, with all cuepoints into one list
// ordered by timecode. Cue beats carry the number as label and the cue's text below it.
QList<DirectorCloudView::Beat> DirectorCloudView::buildBeats(const QList<CloudDirCue>& cues,
                                                             const QList<CloudDirMarker>& cuepoints)
{
    QList<Beat> beats;
    for (const CloudDirCue& cue : cues)
        if (cue.category == QLatin1String("lighting"))
            beats.append({cue.id, cue.numberLabel, cue.label, NotesCloudClient::cuepointSeconds(cue.ltc), false});
    for (const CloudDirMarker& marker : cuepoints)
        beats.append({marker.id, marker.text, QStringLiteral("cuepoint"), NotesCloudClient::cuepointSeconds(marker.ltc), true});
    // Beats without a readable timecode count as infinitely late and go last. The sort is stable,
    // so at equal times cues stay ahead of cuepoints: cues at 12 s and none with cuepoints at 12 s
    // and 5 s give cuepoint 5, cue 12, cuepoint 12, then the untimed cue.
    const auto seconds = [](const Beat& b) { return b.ltcSeconds.value_or(std::numeric_limits<double>::infinity()); };
    std::stable_sort(beats.begin(), beats.end(), [&seconds](const Beat& a, const Beat& b) { return seconds(a) < seconds(b); });
    return beats;
}

QList<DirectorCloudView::Beat> DirectorCloudView::buildBeats() const
{
    return buildBeats(m_cues, m_showCuepoints);
}

// Makes a clickable row from a button with its own layout of labels. An empty detail or badge adds
// no label, so no gap is left for it.
QPushButton* DirectorCloudView::makeRow(const QString& symbol, const QString& title, const QString& detail,
                                        const QString& badge, QWidget* parent)
{
    auto* row = new QPushButton(parent);
    row->setFlat(true);
    row->setMaximumWidth(440);
    // A button's size hint is computed from its own text and icon, not from a layout placed in it,
    // so the height is set explicitly.
    row->setMinimumHeight(38);
    row->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255,255,255,13); border-radius: 8px; }"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    auto* icon = new PlainLabel(row);
    icon->setPixmap(SymbolIcon::pixmap(symbol, 16, Palette::accentBlue(), devicePixelRatioF()));
    layout->addWidget(icon);
    auto* name = new PlainLabel(title, row);
    name->setFont(Typography::font(Typography::TextStyle::Body, Typography::Weight::Semibold));
    layout->addWidget(name);
    if (!detail.isEmpty()) {
        auto* code = new PlainLabel(detail, row);
        code->setFont(Typography::monospacedFont(10));
        layout->addWidget(code);
    }
    if (!badge.isEmpty()) {
        auto* mark = new PlainLabel(badge, row);
        mark->setFont(Typography::systemFont(8, Typography::Weight::Bold));
        layout->addWidget(mark);
    }
    layout->addStretch(1);
    auto* chevron = new PlainLabel(row);
    chevron->setPixmap(SymbolIcon::pixmap(QStringLiteral("chevron.right"), 12, Palette::white62(), devicePixelRatioF()));
    layout->addWidget(chevron);
    // The labels cover the button, so they must let mouse events through for a click on the text
    // or icon to reach it. This runs after the last child is added; one created later would not be
    // included.
    for (QWidget* child : row->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

// Reads the layout and not the widget's children, because rows cleared by clearRows() remain
// children until their deferred deletion. The order is that of m_shows.
QList<QPushButton*> DirectorCloudView::showRows() const
{
    QList<QPushButton*> rows;
    for (int i = 0; i < m_showRows->count(); ++i)
        if (auto* button = qobject_cast<QPushButton*>(m_showRows->itemAt(i)->widget()))
            rows.append(button);
    return rows;
}

QList<QPushButton*> DirectorCloudView::recordingRows() const
{
    QList<QPushButton*> rows;
    for (int i = 0; i < m_recordingRows->count(); ++i)
        if (auto* button = qobject_cast<QPushButton*>(m_recordingRows->itemAt(i)->widget()))
            rows.append(button);
    return rows;
}

// Brings the widgets in line with the members and must follow every change to them. Only the
// current screen's page is updated; the others keep old content until they are shown again. Rows
// are rebuilt each time, so pointers from showRows() or recordingRows() don't outlast the next
// refresh of that page.
void DirectorCloudView::refresh()
{
    const Screen now = screen();
    const bool signedIn = m_account && m_account->isSignedIn();
    if (now == Screen::showList) {
        m_pages->setCurrentWidget(m_showList);
        clearRows(m_showRows);
        m_showsSpinner->setVisible(signedIn && m_loadingShows);
        const bool listShows = signedIn && !m_loadingShows && !m_shows.isEmpty();
        if (listShows) {
            for (const CloudShow& show : m_shows) {
                QPushButton* row = makeRow(QStringLiteral("theatermasks.fill"), showTitle(show), show.code,
                                           show.role == QLatin1String("owner") ? QStringLiteral("OWNER") : QString(),
                                           m_showList);
                // The show is captured by value, so the click doesn't depend on m_shows still
                // holding the same element.
                connect(row, &QPushButton::clicked, this, [this, show] { openShow(show, false); });
                m_showRows->addWidget(row, 0, Qt::AlignHCenter);
            }
        }
        QString message;
        // Being signed out takes precedence over a stored error. During a load the message stays
        // empty and hidden, and the spinner stands in for it.
        if (!signedIn)
            message = QStringLiteral("Sign in (Settings \u2192 Account) to see your shows.");
        else if (!m_loadingShows && m_shows.isEmpty())
            message = m_error.value_or(QStringLiteral("No cloud shows on your account yet."));
        m_message->setText(message);
        m_message->setVisible(!message.isEmpty());
        m_retry->setVisible(signedIn && !m_loadingShows && m_shows.isEmpty());
    } else if (now == Screen::showPage) {
        m_pages->setCurrentWidget(m_showPage);
        // The dereference relies on screen() returning showPage only while m_selectedShow is set.
        m_pageTitle->setText(showTitle(*m_selectedShow));
        m_pageError->setText(m_error.value_or(QString()));
        m_pageError->setVisible(m_error.has_value());
        // The count line of the timecode-only row.
        const QString counts = QString::number(m_showCuepoints.size()) + QStringLiteral(" cuepoints \u00b7 ")
            + QString::number(m_sections.size()) + QStringLiteral(" sections");
        m_countLine->setText(counts);
        m_noRecordings->setVisible(m_recordings.isEmpty() && !m_loading);
        clearRows(m_recordingRows);
        for (const CloudDirRecording& recording : m_recordings) {
            QPushButton* row = makeRow(QStringLiteral("film.stack"), recording.displayName(), QString(),
                                       recording.isGuide ? QStringLiteral("PROMPT COPY") : QString(), m_showPage);
            connect(row, &QPushButton::clicked, this, [this, recording] { followRecording(recording); });
            m_recordingRows->addWidget(row, 0, Qt::AlignHCenter);
        }
    } else {
        m_pages->setCurrentWidget(m_following);
        // With no recording selected, following can only be timecode-only, hence the fixed title.
        m_followTitle->setText(m_selected ? m_selected->displayName() + (m_selected->isGuide ? QStringLiteral("  PROMPT COPY") : QString())
                                          : QStringLiteral("Timecode only"));
        refreshLivePanel();
    }
    // Sent on every call, whether or not anything changed, and after the widgets are set, so a
    // listener reads the finished page. One user action can send it several times, as when a
    // followed recording's cues arrive.
    emit stateChanged();
}

// Converts the beats to the timing type, dropping the id, and replaces the panel's whole list. It
// runs on each refresh of the following screen, so a recording's beats are set once without cues
// and again when they arrive.
void DirectorCloudView::refreshLivePanel()
{
    QList<CloudLiveTiming::Beat> beats;
    for (const Beat& beat : buildBeats())
        beats.append({beat.label, beat.sub, beat.ltcSeconds, beat.isCuepoint});
    m_livePanel->setBeats(beats);
}

}  // namespace corvallet
