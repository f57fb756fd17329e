/*
 * Connects a host's cue inputs, the shared cue manager and a pooled list of row widgets. New
 * inputs, search text, track filter and sort order all pass through refreshDisplay, which
 * recomputes the derived list and hands it to applyRows; the manager's active-cue signals and a
 * 100 ms ticker only update rows that already exist. Rows are found by cue id and made by index
 * into the derived list, so a change to that list has to be followed by applyRows. Scrolling is
 * posted to the scheduler, so it measures the list after the rows have changed. The manager is
 * held by reference and has to outlive the panel.
 */
#include "ui/cuepanels/CueListPanel.h"

#include "ui/kit/PlainLabel.h"

#include "cues/CueExportActions.h"
#include "cues/CueListRowModel.h"
#include "cues/CueManager.h"
#include "foundation/MainThread.h"
#include "model/CueKinds.h"
#include "model/LXTrackKey.h"
#include "ui/cuepanels/CueListDecorations.h"
#include "ui/cuepanels/CueListPanelHeader.h"
#include "ui/cuepanels/CueListRow.h"
#include "ui/cuepanels/CueListRowPool.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Ticker.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

using namespace std::chrono_literals;

namespace {

// Matches the 450 ms scroll animation in performScroll: within this time of the last scroll the
// bar may still be on its way, so its position does not show that the user scrolled away.
constexpr double kFollowWindowSeconds = 0.45;

// Picks the one extension the save dialog allows. XML maps to fdx because the XML export here is
// the Final Draft script. The switch has no default, so a compiler that warns about unhandled
// enumerators will point out a new type; the return after it covers values outside the enum.
QString cueListPanelExtension(ExportFileType type)
{
    switch (type) {
    case ExportFileType::commaSeparatedText: return QStringLiteral("csv");
    case ExportFileType::xml: return QStringLiteral("fdx");
    case ExportFileType::plainText: return QStringLiteral("txt");
    case ExportFileType::json: return QStringLiteral("json");
    }
    return QStringLiteral("txt");
}

}  // namespace

bool CueListPanel::sameInputs(const Inputs& a, const Inputs& b)
{
    // Two std::function objects can't be compared with each other, so only whether each is set
    // counts. That is enough for the rows, which offer an action by its presence and look up the
    // callback itself when it is used.
    const auto present = [](const auto& fn) { return bool(fn); };
    // Cues are compared by count, not content, so a host that edits a cue in place has to send a
    // new revision for this to see a difference. Five cues with one renamed and the same revision
    // compare as equal.
    return a.revision == b.revision && a.cues.size() == b.cues.size() && a.scrollTargetID == b.scrollTargetID
        && a.runningQLabByUID == b.runningQLabByUID && a.canExportCues == b.canExportCues
        && a.isFollowingShow == b.isFollowingShow && a.isLiveFeed == b.isLiveFeed
        && a.timecodeSections == b.timecodeSections && present(a.onGoToCueConsole) == present(b.onGoToCueConsole)
        && present(a.onFireQLabCue) == present(b.onFireQLabCue)
        && present(a.onFireMilluminCue) == present(b.onFireMilluminCue)
        && present(a.onFirePixeraCue) == present(b.onFirePixeraCue)
        && present(a.onFireDisguiseCue) == present(b.onFireDisguiseCue)
        && present(a.onRegenerateWaveform) == present(b.onRegenerateWaveform)
        && present(a.onExportClip) == present(b.onExportClip);
}

// A null scheduler means the main thread's. The signals connected here may fire before the first
// setInputs: refreshDisplay then returns at once, the row loops run over an empty list and there
// is no scroll target.
CueListPanel::CueListPanel(CueManager& manager, Scheduler* scheduler, QWidget* parent)
    : QWidget(parent), m_manager(manager), m_scheduler(scheduler ? scheduler : &mainThreadScheduler())
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::controlBackground());
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new CueListPanelHeader(this);
    column->addWidget(m_header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Palette::separator().name(QColor::HexArgb)));
    column->addWidget(divider);
    m_list = new CueListRowPool(this);
    m_list->setSpacing(4);
    m_list->setRowMargins(QMargins(8, 2, 8, 2));
    column->addWidget(m_list, 1);

    m_empty = new QWidget;
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setSpacing(10);
    emptyColumn->setContentsMargins(0, 40, 0, 0);
    auto* symbol = new PlainLabel(m_empty);
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("list.number"), 20,
                                         Palette::withOpacity(Palette::secondary(), 0.75), devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    m_emptyTitle = new PlainLabel(m_empty);
    m_emptyTitle->setTextFormat(Qt::PlainText);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyTitle->setStyleSheet(QStringLiteral("color: %1; font-family: monospace; font-size: 11px; font-weight: 600;")
                                    .arg(Palette::secondary().name(QColor::HexArgb)));
    m_emptyDetail = new PlainLabel(m_empty);
    m_emptyDetail->setTextFormat(Qt::PlainText);
    m_emptyDetail->setAlignment(Qt::AlignCenter);
    m_emptyDetail->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(Palette::tertiary().name(QColor::HexArgb)));
    emptyColumn->addWidget(symbol);
    emptyColumn->addWidget(m_emptyTitle);
    emptyColumn->addWidget(m_emptyDetail);
    emptyColumn->addStretch(1);
    m_list->setEmptyView(m_empty);

    // Created here but started only by setInputs, and only when the host supplies playheadNow.
    m_activeTicker = new Ticker(100ms, [this](std::chrono::nanoseconds) { tickActiveRows(); }, m_scheduler, this);
    // The default is the real clock in UTC; setWallClock replaces it to control which rows count
    // as fresh.
    m_wallNow = [] { return QDateTime::currentDateTimeUtc(); };

    connect(m_header, &CueListPanelHeader::searchTextEdited, this, &CueListPanel::setSearchText);
    connect(m_header, &CueListPanelHeader::trackFilterChosen, this, &CueListPanel::setTrackFilter);
    connect(m_header, &CueListPanelHeader::sortOrderChosen, this, &CueListPanel::setSortOrder);
    connect(m_header, &CueListPanelHeader::regenerateWaveformChosen, this, [this] {
        if (m_inputs.onRegenerateWaveform)
            m_inputs.onRegenerateWaveform();
    });
    // The export helper is fetched on each choice, so it is not built until the first export.
    connect(m_header, &CueListPanelHeader::exportChosen, this, [this](CueListPanelHeader::ExportKind kind) {
        switch (kind) {
        case CueListPanelHeader::ExportKind::cuesCSV: exportActions().exportCuesCSV(); break;
        case CueListPanelHeader::ExportKind::finalDraft: exportActions().exportFinalDraft(); break;
        case CueListPanelHeader::ExportKind::rawSidecarJSON: exportActions().exportSidecarJSON(); break;
        case CueListPanelHeader::ExportKind::mediaCuesCSV: exportActions().exportMediaCuesCSV(); break;
        }
    });

    connect(&m_manager, &CueManager::sortOrderChanged, this, [this] { refreshDisplay(false); });
    connect(&m_manager, &CueManager::cueLoadRevisionChanged, this, [this] { refreshDisplay(false); });
    connect(&m_manager, &CueManager::activeCueIDChanged, this, [this] {
        refreshActiveRows();
        const auto active = m_manager.activeCueID();
        // With both a lighting and a media cue active, their changes would pull the list two ways.
        // The list then follows only the change whose cue is the host's scroll target; with no
        // media cue active, a lighting change always asks for a scroll. The media handler below
        // mirrors this.
        if (!m_manager.activeMediaCueID() || m_inputs.scrollTargetID == active)
            scrollToTarget(true);
    });
    connect(&m_manager, &CueManager::activeMediaCueIDChanged, this, [this] {
        refreshActiveRows();
        const auto active = m_manager.activeMediaCueID();
        if (!m_manager.activeCueID() || m_inputs.scrollTargetID == active)
            scrollToTarget(true);
    });
    connect(&m_manager, &CueManager::activeAudioCueIDChanged, this, [this] { refreshActiveRows(); });
    connect(&m_manager, &CueManager::activeFlyCueIDChanged, this, [this] { refreshActiveRows(); });
}

// Defined here rather than in the header because the unique_ptr to CueExportActions needs the
// complete type to delete it.
CueListPanel::~CueListPanel()
{
    // The followed track belongs to the panel that set it; a live feed never sets it.
    if (m_hasInputs && !m_inputs.isLiveFeed)
        m_manager.followTrackKey.reset();
}

CueExportActions& CueListPanel::exportActions()
{
    // Built on first use and then kept for the panel's life. The save dialog callback holds a
    // QPointer, so it falls back to a dialog without a parent window if the panel is gone.
    if (!m_exports) {
        m_exports = std::make_unique<CueExportActions>(m_manager);
        QPointer<CueListPanel> self(this);
        m_exports->setSavePanel([self](const CueExportActions::SavePanelRequest& request) -> std::optional<QString> {
            FilePanels::SaveOptions options;
            options.suggestedName = request.suggestedName;
            options.message = request.message.value_or(QString());
            options.allowedExtensions = {cueListPanelExtension(request.fileType)};
            return FilePanels::shared().runSavePanel(options, self ? self->window() : nullptr);
        });
    }
    return *m_exports;
}

// The stored inputs are replaced even when they compare equal, since the playhead and the
// callbacks may be new. Equal inputs still go through refreshDisplay, which has its own change
// test, and then skip the header, row and scroll work below.
bool CueListPanel::setInputs(Inputs inputs)
{
    // These three compare against the old inputs, so they have to be worked out before the move
    // overwrites them.
    const bool first = !m_hasInputs;
    const bool same = m_hasInputs && sameInputs(inputs, m_inputs);
    const bool targetChanged = m_hasInputs && inputs.scrollTargetID != m_inputs.scrollTargetID;
    m_inputs = std::move(inputs);
    m_hasInputs = true;
    // Keep the live clock running for the active row whatever the equality says.
    if (m_inputs.playheadNow)
        m_activeTicker->start();
    else
        m_activeTicker->stop();
    // Forced on the first call, so that the header and the empty-state text are filled even when
    // the derived list reports no change, as it may for an empty recording.
    refreshDisplay(first);
    // Comes after the rows exist, so an active-cue change raised by the manager finds them in
    // place.
    if (first)
        applyTrackFilterToManager();
    if (same)
        return false;
    m_header->setExports(m_inputs.canExportCues, !m_manager.mediaCuesSorted().isEmpty());
    m_header->setRegenerateWaveform(bool(m_inputs.onRegenerateWaveform));
    // Needed besides refreshDisplay because running QLab progress, the following flag and the
    // presence of callbacks show in the rows without being part of the derived list's inputs.
    applyRows();
    if (targetChanged)
        scrollToTarget(true);
    return true;
}

void CueListPanel::setSearchText(const QString& text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    m_header->setSearchText(text);
    refreshDisplay(false);
}

// The list is filtered before the manager is told, so that active-cue signals raised by the second
// step meet rows that already fit the new filter.
void CueListPanel::setTrackFilter(const std::optional<QString>& key)
{
    if (m_trackFilter == key)
        return;
    m_trackFilter = key;
    refreshDisplay(false);
    applyTrackFilterToManager();
}

void CueListPanel::setSortOrder(CueSortOrder order)
{
    // The order lives in the manager, so other listeners to sortOrderChanged see it too. If that
    // signal has already refreshed this panel, the last call here ends early at the display's
    // change test.
    m_manager.setSortOrder(order);
    m_manager.rebuildDerivedCueLists();
    refreshDisplay(false);
}

void CueListPanel::applyTrackFilterToManager()
{
    // A live feed filters only its own list and leaves the manager's followed track alone.
    if (!m_hasInputs || m_inputs.isLiveFeed)
        return;
    m_manager.followTrackKey = m_trackFilter;
    // The key is set first, then the active cues are updated at the live playhead, or at the
    // host's fixed time when there is none.
    m_manager.updateActiveCues(m_inputs.playheadNow ? m_inputs.playheadNow() : m_inputs.currentTime);
}

void CueListPanel::refreshDisplay(bool force)
{
    if (!m_hasInputs)
        return;
    CueListDisplay::Inputs in;
    in.cues = m_inputs.cues;
    in.sortOrder = m_manager.sortOrder();
    in.cueLoadRevision = m_manager.cueLoadRevision();
    in.searchText = m_searchText;
    in.trackFilter = m_trackFilter;
    in.sections = m_inputs.timecodeSections;
    in.trackLabel = [this](const QString& key, const QString& fallback) { return m_manager.lxTrackLabel(key, fallback); };
    // The display decides from its inputs whether anything changed; without a change or force the
    // header and rows stay untouched.
    if (!m_display.update(in) && !force)
        return;
    m_header->setCount(int(m_display.displayCues().size()));
    m_header->setTracks(m_display.trackChips(), m_trackFilter);
    applyRows();
}

// Each kind of source has its own active cue, so several rows can be active at once. Whatever is
// not lighting, media server or audio falls through to the fly cue.
std::optional<QUuid> CueListPanel::activeCueIDFor(const CueEvent& cue) const
{
    if (isLightingSource(cue.source))
        return m_manager.activeCueID();
    if (isMediaServerSource(cue.source))
        return m_manager.activeMediaCueID();
    if (isAudioSource(cue.source))
        return m_manager.activeAudioCueID();
    return m_manager.activeFlyCueID();
}

void CueListPanel::updateRow(CueListRow* row, const CueEvent& cue)
{
    // An empty active id equals no cue id, so with nothing active of this kind the row is
    // inactive.
    const bool active = activeCueIDFor(cue) == cue.id;
    CueListRowModel::Inputs in;
    in.cue = cue;
    in.isActive = active;
    // Inactive rows get a constant 0, so a moving playhead does not alter their inputs and cause
    // redraws.
    in.currentTime = active ? (m_inputs.playheadNow ? m_inputs.playheadNow() : m_inputs.currentTime) : 0;
    // A track name helps only when tracks are mixed: with two chips and no filter each lighting
    // row carries one, and once a filter is chosen the names go.
    if (!m_trackFilter && m_display.trackChips().size() >= 2 && isLightingSource(cue.source)) {
        const auto fallback = lxTrackDisplayName(cue.source, cue.ma3SequenceNumber, cue.eosCueList, cue.ma3SequenceName);
        in.trackName = m_manager.lxTrackLabel(CueListDisplay::trackKeyOrDash(cue), fallback.value_or(QStringLiteral("LX")));
    }
    if (cue.uniqueID) {
        const auto it = m_inputs.runningQLabByUID.constFind(*cue.uniqueID);
        if (it != m_inputs.runningQLabByUID.constEnd())
            in.qlabProgress = *it;
    }
    in.isFollowingShow = m_inputs.isFollowingShow;
    const auto section = m_display.sectionByCue().constFind(cue.id);
    if (section != m_display.sectionByCue().constEnd())
        in.sectionName = section->section.name;
    // Positional, so the order of the flags has to match the fields of targets.
    in.targets = {bool(m_inputs.onGoToCueConsole), bool(m_inputs.onFireQLabCue), bool(m_inputs.onFireMilluminCue),
                  bool(m_inputs.onFirePixeraCue), bool(m_inputs.onFireDisguiseCue)};

    // An unset callback gives an empty function. A set one is wrapped with a copy of the cue and a
    // pointer to the member, and the host's callback is read again at the moment of use. Hence new
    // callbacks that setInputs treats as equal still take effect, and a panel or callback gone by
    // then does nothing.
    const auto bind = [this, cue](CueAction CueListPanel::Inputs::*member) -> std::function<void()> {
        if (!(m_inputs.*member))
            return {};
        QPointer<CueListPanel> self(this);
        return [self, cue, member] {
            if (self && self->m_inputs.*member)
                (self->m_inputs.*member)(cue);
        };
    };
    CueListRow::Callbacks callbacks{bind(&Inputs::onJump),          bind(&Inputs::onGoToCueConsole),
                                    bind(&Inputs::onFireQLabCue),   bind(&Inputs::onFireMilluminCue),
                                    bind(&Inputs::onFirePixeraCue), bind(&Inputs::onFireDisguiseCue)};
    row->setRow(in, std::move(callbacks));
    // The divider is shown under the same condition by which applyRows adds kDividerHeight; if the
    // two differ, the row no longer fits its height.
    row->setDivider(section != m_display.sectionByCue().constEnd() && section->open
                        ? std::optional<QString>(section->section.name)
                        : std::nullopt);
    // The else branch clears the action, because the same row is updated again after the host may
    // have withdrawn the callback.
    if (m_inputs.onExportClip && isLightingSource(cue.source))
        row->setContextAction(QStringLiteral("Export Clip Around Cue…"), bind(&Inputs::onExportClip));
    else
        row->setContextAction(QString(), {});
}

void CueListPanel::applyRows()
{
    const QList<CueEvent>& cues = m_display.displayCues();
    QStringList keys;
    QList<int> heights;
    keys.reserve(cues.size());
    heights.reserve(cues.size());
    for (const CueEvent& cue : cues) {
        // The id without braces is the row's key. rowFor and performScroll have to build it the
        // same way or they find nothing.
        keys.append(cue.id.toString(QUuid::WithoutBraces));
        const auto section = m_display.sectionByCue().constFind(cue.id);
        const bool divider = section != m_display.sectionByCue().constEnd() && section->open;
        heights.append(CueListRow::kRowHeight + (divider ? CueListRow::kDividerHeight : 0));
    }
    // Rows are made by index into the display's list as it stands when they
    // come near the view.
    m_list->setRows(
        keys, heights,
        [this](int index) -> QWidget* {
            const CueEvent& cue = m_display.displayCues().at(index);
            auto* row = new CueListRow(m_scheduler);
            updateRow(row, cue);
            CueLanding landing;
            landing.tint = CueListDecorations::landingTint(cue.source);
            landing.reduceMotion = Motion::reduceMotion() || !Motion::isEnabled();
            // Only a live feed's fresh cues play the landing; other rows keep the default landed
            // state. It is set where a row is made, not where it is updated, so a redraw can't
            // restart it.
            if (m_inputs.isLiveFeed && CueListRowModel::isFresh(cue, m_wallNow())) {
                landing.landed = false;
                landing.glow = 0.3;
            }
            row->setLanding(landing);
            return row;
        },
        [this](QWidget* row, int index) { updateRow(static_cast<CueListRow*>(row), m_display.displayCues().at(index)); });
    updateEmptyState();
}

// Goes through all rows, not just the newly active one, because the cue that was active before has
// to lose its mark.
void CueListPanel::refreshActiveRows()
{
    for (const CueEvent& cue : m_display.displayCues())
        if (CueListRow* row = rowFor(cue.id))
            updateRow(row, cue);
}

void CueListPanel::tickActiveRows()
{
    if (!m_inputs.playheadNow)
        return;
    for (const CueEvent& cue : m_display.displayCues()) {
        CueListRow* row = rowFor(cue.id);
        // Tests the state the row last drew, so a tick costs one update per active row and leaves
        // the rest alone.
        if (row && row->inputs().isActive)
            updateRow(row, cue);
    }
}

// The cast holds because the factory in applyRows makes only CueListRow widgets. The result can be
// null for a cue whose row has not been made, so callers check it.
CueListRow* CueListPanel::rowFor(const QUuid& id) const
{
    return static_cast<CueListRow*>(m_list->row(id.toString(QUuid::WithoutBraces)));
}

bool CueListPanel::showsEmptyState() const
{
    return m_display.displayCues().isEmpty();
}

QString CueListPanel::emptyTitle() const
{
    // A search of only spaces counts as no search: with no cues and no track filter the title is
    // then still "No cues yet".
    const bool filtered = m_trackFilter.has_value() || !m_searchText.trimmed().isEmpty();
    return (!m_inputs.cues.isEmpty() || filtered) ? QStringLiteral("No cues match filter.") : QStringLiteral("No cues yet");
}

QString CueListPanel::emptyDetail() const
{
    const bool filtered = m_trackFilter.has_value() || !m_searchText.trimmed().isEmpty();
    return (!m_inputs.cues.isEmpty() || filtered) ? QStringLiteral("Try a different search or filter.")
                                                  : QStringLiteral("Cues recorded during the session appear here.");
}

void CueListPanel::updateEmptyState()
{
    m_emptyTitle->setText(emptyTitle());
    m_emptyDetail->setText(emptyDetail());
}

void CueListPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first showing jumps to the target, without animation; later ones keep the user's
    // position.
    if (!m_shownOnce) {
        m_shownOnce = true;
        scrollToTarget(false);
    }
}

void CueListPanel::scrollToTarget(bool follow)
{
    if (!m_inputs.scrollTargetID || !m_display.displayCueIDs().contains(*m_inputs.scrollTargetID))
        return;
    const auto now = m_scheduler->clock().now();
    // Judged when the scroll is requested, not when the posted call runs. With the last scroll at
    // 10.0 s, a request at 10.3 s is inside the window and one at 10.5 s is past it.
    const bool pastWindow = !m_lastScrollAt || Clock::toSeconds(now - *m_lastScrollAt) > kFollowWindowSeconds;
    QPointer<CueListPanel> self(this);
    // After the list has taken this update's rows.
    m_scheduler->post([self, follow, pastWindow] {
        if (self)
            self->performScroll(follow, pastWindow);
    });
}

void CueListPanel::performScroll(bool follow, bool pastWindow)
{
    // The host may have cleared the target between the post and this call.
    if (!m_inputs.scrollTargetID)
        return;
    const QString key = m_inputs.scrollTargetID->toString(QUuid::WithoutBraces);
    QScrollBar* bar = m_list->verticalScrollBar();
    const int rows = m_list->count();
    if (m_inputs.isLiveFeed && follow && rows > 0) {
        const int visibleBottom = bar->value() + m_list->viewport()->height();
        // The newest row is left out of the limit, since it may have been added just now below a
        // view that was at the bottom. With content 1000 high and a last row of 40 the limit is
        // 936: a view ending at 930 stays put, one ending at 940 follows.
        const int limit = m_list->contentHeight() - m_list->rowHeight(rows - 1) - 24;
        // Someone scrolled up to read: leave the list where they put it.
        if (pastWindow && visibleBottom < limit)
            return;
    }
    m_lastScrollAt = m_scheduler->clock().now();
    const std::optional<int> targetTop = m_list->rowTop(key);
    if (follow && targetTop) {
        // A row near the end can't reach the top of the view, so its position is limited to the
        // bar's range.
        const int y = std::clamp(*targetTop, bar->minimum(), bar->maximum());
        if (!Motion::isEnabled()) {
            bar->setValue(y);
            return;
        }
        // Two animations running on the same bar would fight over its value.
        if (m_scrollAnimation)
            m_scrollAnimation->stop();
        // No start value is set, so Qt starts from where the bar stands, even partway through an
        // earlier scroll.
        m_scrollAnimation = new QPropertyAnimation(bar, "value", this);
        m_scrollAnimation->setDuration(450);
        m_scrollAnimation->setEasingCurve(QEasingCurve::InOutQuad);
        m_scrollAnimation->setEndValue(y);
        m_scrollAnimation->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    m_list->scrollTo(key, CueListRowPool::Anchor::top);
}

}  // namespace corvallet
