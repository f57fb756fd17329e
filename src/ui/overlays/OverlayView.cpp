/*
 * Draws the active preset's widgets and keeps a ShowNameView over each visible show-name widget. A
 * change signal or a beat marks kinds through refreshKinds; repaintPending later turns the marks
 * into update() rectangles, and paintEvent draws the widgets these touch. A change of layout or
 * mode, and this view's own show, hide, move, resize or new parent, also run syncShowNameViews,
 * because the name views lie in another widget and do not follow by themselves. Scroll cycles,
 * running cues and name views are kept by widget id.
 */
#include "ui/overlays/OverlayView.h"

#include "appstate/AppState.h"
#include "overlays/OverlayLayerOrder.h"
#include "overlays/OverlayWidgetValues.h"
#include "appstate/TimecodeClock.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/Ticker.h"
#include "ui/overlays/ShowNameView.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSet>

#include <utility>

namespace corvallet {

OverlayView::OverlayView(AppState& state, QWidget* parent) : OverlayView(state, nullptr, {}, parent) {}

OverlayView::OverlayView(AppState& state, Scheduler* scheduler, WallClock wallClock, QWidget* parent)
    : QWidget(parent), m_state(state), m_content(state, scheduler, std::move(wallClock))
{
    build(scheduler);
}

void OverlayView::build(Scheduler* scheduler)
{
    using K = OverlayWidgetKind;
    // Qt then lets clicks pass this view and its children alike, which is why the show-name views
    // lie in nameHost() and not in here.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    m_refresh = new RefreshCoalescer([this] { repaintPending(); }, this);
    // A widget's own report goes straight to update() for that one id, without passing through the
    // kind marks.
    m_content.setOnWidgetChanged([this](const QUuid& id) { repaintWidget(id); });
    const QList<K> all = allOverlayWidgetKinds();
    AppState* state = &m_state;
    // What each kind reads of the shared state.
    watchKinds(state, &AppState::overlayLayoutLibraryChanged, all);
    // Naming all the kinds sets m_pendingAll, and that is how a signal also reaches
    // syncShowNameViews.
    watchKinds(state, &AppState::modeStateChanged, all);
    watchKinds(state, &AppState::isRecordingChanged, {K::recordingStatus, K::cueElapsed, K::cueProgress});
    watchKinds(state, &AppState::isFinalizingRecordingChanged, {K::recordingStatus});
    watchKinds(state, &AppState::timecodeSourceChanged, {K::timecodeSource});
    watchKinds(state, &AppState::showNameChanged, {K::showName});
    watchKinds(state, &AppState::ltcStatusChanged, {K::ltc});
    watchKinds(&state->timecodeClock(), &TimecodeClock::currentLTCChanged, {K::ltc});
    watchKinds(state, &AppState::lightingCueChanged,
               {K::cueNumber, K::cueLabel, K::cueLine, K::cueElapsed, K::cueProgress});
    watchKinds(state, &AppState::lightingCueUpdatedAtChanged, {K::cueElapsed, K::cueProgress});
    watchKinds(state, &AppState::lightingCueByTrackChanged, {K::secondaryCueLine});
    watchKinds(state, &AppState::lxTrackDisplayNamesChanged, {K::secondaryCueLine});
    watchKinds(state, &AppState::currentAudioSceneChanged, {K::audioScene});
    watchKinds(state, &AppState::sessionLightingCueFiresChanged, {K::prevCueDuration, K::showState});
    watchKinds(state, &AppState::sessionTypeChanged, {K::showType, K::showNumber, K::showState});
    watchKinds(state, &AppState::currentRecordingInfoChanged, {K::showNumber});
    watchKinds(state, &AppState::nextTakeNameAnswered, {K::showNumber});
    // The kinds that move with time, each on its own beat. Outside live mode
    // the screen is see-through: the moving parts rest.
    const auto beat = [this, scheduler](std::chrono::milliseconds period, QList<K> kinds) {
        // showEvent starts the tickers and hideEvent stops them. The mode is read at each tick, so
        // a switch to or from live needs no restart.
        auto* ticker = new Ticker(period, [this, kinds](std::chrono::nanoseconds) {
            if (m_state.modeState() == AppMode::live)
                refreshKinds(kinds);
        }, scheduler, this);
        m_tickers.append(ticker);
    };
    beat(std::chrono::milliseconds(100), {K::cueElapsed, K::cueProgress});
    beat(std::chrono::milliseconds(500), {K::positionData});
    beat(std::chrono::milliseconds(1000), {K::wallClock, K::showState, K::customText});
    // 33 ms gives about 30 frames a second. The timer is started from paintEvent, once a title is
    // found to scroll.
    m_marqueeTimer.setInterval(33);
    connect(&m_marqueeTimer, &QTimer::timeout, this, [this] {
        if (m_state.modeState() == AppMode::live)
            refreshKinds({K::cueLine});
    });
    // Runs on from here without a restart, so the seconds handed to the titles do not jump back
    // when the marquee timer stops and starts.
    m_marqueeClock.start();
}

void OverlayView::refreshKinds(const QList<OverlayWidgetKind>& kinds)
{
    // One bit per kind: kinds with the values 0 and 3 give 1 | 8 = 9. The mask has 32 bits, so a
    // kind's value must stay below 32.
    for (OverlayWidgetKind kind : kinds)
        m_pendingKinds |= 1u << unsigned(kind);
    // Only the list's length is compared, so a list must name a kind once. Once set, the flag
    // holds until repaintPending clears it, whatever shorter lists follow.
    m_pendingAll = m_pendingAll || kinds.size() >= allOverlayWidgetKinds().size();
    m_refresh->schedule();
}

QRectF OverlayView::repaintRect(const OverlayWidgetConfig& widget) const
{
    // Room for shadows, glows and the number line's spill past the frame.
    const QRectF rect = overlayWidgetRect(widget.frame, QSizeF(width(), height()));
    // Full width, with 8 above and 8 below; hence 16 more in height.
    if (widget.kind == OverlayWidgetKind::numberLine)
        return QRectF(0, rect.top() - 8, width(), rect.height() + 16);
    // A view 1080 high gets a margin of 32.4 on each side; below about 533 the floor of 16 takes
    // over. paintEvent tests against this same rectangle, so a widget asked to repaint here is
    // also found there.
    const double grow = std::max(0.03 * height(), 16.0);
    return rect.adjusted(-grow, -grow, grow, grow);
}

void OverlayView::repaintPending()
{
    // The marks are copied and cleared before the work starts, so a request made during it is kept
    // for the next run instead of being wiped.
    const quint32 kinds = m_pendingKinds;
    const bool all = m_pendingAll;
    m_pendingKinds = 0;
    m_pendingAll = false;
    if (all) {
        syncShowNameViews();
        // A full repaint counts once per kind, whether or not the preset has such a widget; the
        // partial path below counts once per matching widget.
        for (OverlayWidgetKind kind : allOverlayWidgetKinds())
            ++m_repaintRequests[int(kind)];
        update();
        return;
    }
    for (const OverlayWidgetConfig& widget : m_state.activeOverlayPreset().widgets) {
        if (!(kinds & (1u << unsigned(widget.kind))))
            continue;
        ++m_repaintRequests[int(widget.kind)];
        // toAlignedRect rounds outwards, so a frame at fractional coordinates loses no edge
        // pixels.
        update(repaintRect(widget).toAlignedRect());
    }
}

void OverlayView::repaintWidget(const QUuid& id)
{
    // An id that is not on the active preset matches nothing, so a report for a removed widget
    // asks for no repaint.
    for (const OverlayWidgetConfig& widget : m_state.activeOverlayPreset().widgets) {
        if (widget.id != id)
            continue;
        ++m_repaintRequests[int(widget.kind)];
        update(repaintRect(widget).toAlignedRect());
    }
}

void OverlayView::setFeedFrames(OverlayWidgetContentView::FeedFrames frames)
{
    m_content.setFeedFrames(std::move(frames));
    refreshKinds({OverlayWidgetKind::videoSource});
}

OverlayView::~OverlayView()
{
    // The editors lie in another widget: they go with the overlay. A name
    // still being typed then is dropped (what a person did with it, a
    // Return, a mode's switch, the quit's question, stored it already).
    const QHash<QUuid, QPointer<ShowNameView>> editors = std::exchange(m_nameEditors, {});
    // The hash is already empty, so an ancestor's event during these deletions finds no editors in
    // eventFilter and starts no sync. An editor that its host destroyed earlier is a null
    // QPointer, and deleting null does nothing.
    for (const QPointer<ShowNameView>& editor : editors)
        delete editor.data();
}

ShowNameView* OverlayView::showNameView(const QUuid& widgetID) const
{
    // Null both for an unknown id and for a view that has been destroyed along with its host.
    return m_nameEditors.value(widgetID).data();
}

void OverlayView::storeTypedShowNames()
{
    for (const QPointer<ShowNameView>& editor : std::as_const(m_nameEditors))
        if (editor && editor->isEditing())
            editor->commit();
}

QWidget* OverlayView::nameHost() const
{
    // With a parent that lets clicks through inside a window that takes them, the result is the
    // window. If every ancestor lets them through, it is the topmost one. Without a parent it is
    // null, and syncShowNameViews then drops its editors.
    QWidget* host = parentWidget();
    while (host && host->testAttribute(Qt::WA_TransparentForMouseEvents) && host->parentWidget())
        host = host->parentWidget();
    return host;
}

void OverlayView::watchNameHostPath(QWidget* host)
{
    // The ancestors up to the host are walked against the ones watched (a
    // move or a resize of one of them comes here and changes none of them);
    // the watch is made anew only when they differ.
    qsizetype at = 0;
    bool same = true;
    for (QWidget* w = parentWidget(); same && w && w != host; w = w->parentWidget(), ++at)
        same = at < m_nameHostPath.size() && m_nameHostPath[at] == w;
    // The length test catches a path that became shorter: with A and B watched and only A left,
    // the walk ends at 1 against a size of 2, and the watch is renewed.
    if (same && at == m_nameHostPath.size())
        return;
    for (const QPointer<QWidget>& w : std::as_const(m_nameHostPath))
        if (w)
            w->removeEventFilter(this);
    m_nameHostPath.clear();
    // The host itself is left out: the name views are its children and move with it. When the host
    // is the direct parent, the list stays empty.
    for (QWidget* w = parentWidget(); w && w != host; w = w->parentWidget()) {
        m_nameHostPath.append(w);
        w->installEventFilter(this);
    }
}

void OverlayView::stackNameView(ShowNameView& editor, QWidget* host) const
{
    if (host == parentWidget()) {
        editor.raise();
        return;
    }
    // Right above the host's child that holds this view: whatever the host
    // stacks above that child (its popups and panels) stays above the name.
    const QWidget* branch = this;
    // This ends only because host is an ancestor of this view, as nameHost() guarantees.
    while (branch->parentWidget() != host)
        branch = branch->parentWidget();
    const QObjectList& siblings = host->children();
    // children() runs from the bottom of the stack to the top. Other name views are stepped over:
    // with this view's branch, name A and a popup in that order, name B goes right under the popup
    // and above A. With no other widget above the branch, the editor goes to the top.
    for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(branch)) + 1; i < siblings.size(); ++i) {
        auto* above = qobject_cast<QWidget*>(siblings.at(i));
        if (above && !qobject_cast<ShowNameView*>(above)) {
            editor.stackUnder(above);
            return;
        }
    }
    editor.raise();
}

bool OverlayView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ZOrderChange:
        // One of the ancestors the name views lie beside moved, was sized
        // or restacked: the views follow.
        if (!m_nameEditors.isEmpty())
            syncShowNameViews();
        break;
    default:
        break;
    }
    // The base class does not filter the event out, so the ancestor still handles it.
    return QWidget::eventFilter(watched, event);
}

void OverlayView::syncShowNameViews()
{
    // Host and watch are worked out at each call, since the parent or an ancestor's click
    // attribute may have changed since the last one.
    QWidget* host = nameHost();
    watchNameHostPath(host);
    QSet<QUuid> wanted;
    // Without a host, or while this view is hidden, wanted stays empty and the clean-up below
    // drops the editors.
    if (host && isVisible()) {
        for (const OverlayWidgetConfig& widget : m_state.activeOverlayPreset().widgets) {
            if (widget.kind != OverlayWidgetKind::showName || !widget.isVisible)
                continue;
            wanted.insert(widget.id);
            QPointer<ShowNameView>& editor = m_nameEditors[widget.id];
            // Null for a new id, and also when the earlier editor was destroyed with its host.
            if (!editor) {
                // The editor belongs to host, not to this view, so the callback checks that the
                // view still exists. m_showRename is looked up when a name is stored, so
                // setShowRename also takes effect for editors made before it.
                editor = new ShowNameView(m_state, [self = QPointer<OverlayView>(this)](const QString& name) {
                    if (!self)
                        return;
                    if (self->m_showRename)
                        self->m_showRename(name);
                    else
                        self->m_state.setShowName(name);
                }, host);
                // The painted name is left out while its field is being edited, so both the start
                // and the end of editing need a repaint.
                connect(editor, &ShowNameView::editingChanged, this, [this] { update(); });
            } else if (editor->parentWidget() != host) {
                // setParent hides the widget; the show() below brings it back.
                editor->setParent(host);
            }
            editor->setNameFont(ShowNameView::nameFont(widget.fontFamily, widget.fontScale, height()));
            // The frame is in this view's coordinates, the editor's geometry in the host's. With
            // this view at (100, 50) in the host, a widget at (10, 20) puts its editor at (110,
            // 70).
            editor->setGeometry(overlayWidgetRect(widget.frame, QSizeF(width(), height()))
                                    .toAlignedRect()
                                    .translated(mapTo(host, QPoint(0, 0))));
            editor->show();
            stackNameView(*editor, host);
        }
    }
    // An editor no longer wanted goes once the event that dropped it is
    // over: a hide or show reaches here while the toolkit is still going
    // through the host's children, the editor among them. A name being typed
    // in it is stored as Return stores it (the window hidden for another
    // mode, the layout switched), never dropped with it; the editors are
    // taken off the list first, as the stored name's listeners run.
    QList<QPointer<ShowNameView>> dropped;
    for (auto it = m_nameEditors.begin(); it != m_nameEditors.end();) {
        if (!wanted.contains(it.key()) || !it.value()) {
            dropped.append(it.value());
            it = m_nameEditors.erase(it);
        } else {
            ++it;
        }
    }
    for (const QPointer<ShowNameView>& editor : std::as_const(dropped)) {
        if (!editor)
            continue;
        editor->commit();
        editor->hide();
        editor->deleteLater();
    }
}

void OverlayView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The name views' font and rectangles are derived from this view's size and have to be worked
    // out again.
    syncShowNameViews();
}

void OverlayView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Covers a move within the parent; moves of the ancestors further up arrive through
    // eventFilter.
    syncShowNameViews();
}

bool OverlayView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // Another parent can mean another host, so the editors may have to change their parent too.
    if (event->type() == QEvent::ParentChange)
        syncShowNameViews();
    return handled;
}

void OverlayView::setPictures(OverlayPictureCache* pictures)
{
    // Cuts the old cache's connections to this view, so its later pictures cause no repaint here,
    // and setting the same cache twice leaves one connection, not two.
    if (OverlayPictureCache* previous = m_content.pictures())
        disconnect(previous, nullptr, this, nullptr);
    m_content.setPictures(pictures);
    if (pictures)
        connect(pictures, &OverlayPictureCache::pictureLoaded, this, qOverload<>(&QWidget::update));
    update();
}

void OverlayView::setStateSource(std::function<OverlayState()> source)
{
    m_stateSource = std::move(source);
    update();
}

void OverlayView::setLtcOverride(const std::optional<QString>& text, const std::optional<QColor>& colour)
{
    m_content.setLtcOverride(text, colour);
    update();
}

OverlayState OverlayView::currentValues() const
{
    // Without a source only the preset is filled in; m_content still adds the show name and
    // timecode from the application state.
    if (m_stateSource)
        return m_stateSource();
    OverlayState values;
    values.layoutPreset = m_state.activeOverlayPreset();
    return values;
}

QList<OverlayView::DrawnElement> OverlayView::layoutElements(const OverlayState& values) const
{
    QList<DrawnElement> drawn;
    const QSizeF size(width(), height());
    // Uses the same order, filter and rectangles as paintEvent; keep the two loops in step, or the
    // list no longer tells what is drawn.
    for (const OverlayWidgetConfig& widget : sortedByLayerOrder(m_state.activeOverlayPreset().widgets)) {
        if (!m_content.isShown(widget))
            continue;
        drawn.append({widget.id, widget.kind, overlayWidgetRect(widget.frame, size), m_content.text(widget, values)});
    }
    return drawn;
}

QList<OverlayView::DrawnElement> OverlayView::drawnElements() const
{
    return layoutElements(currentValues());
}

void OverlayView::paintEvent(QPaintEvent* event)
{
    const OverlayState values = currentValues();
    const QSizeF canvas(width(), height());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    bool scrolling = false;
    const double now = double(m_marqueeClock.elapsed()) / 1000.0;
    QSet<QUuid> drawn;
    for (const OverlayWidgetConfig& widget : sortedByLayerOrder(m_state.activeOverlayPreset().widgets)) {
        if (!m_content.isShown(widget))
            continue;
        // Entered before the region test: a shown widget that this repaint does not touch must
        // keep its scroll and running cues in the clean-up below.
        drawn.insert(widget.id);
        // Only what the repaint asked for is drawn again.
        if (!event->region().intersects(repaintRect(widget).toAlignedRect()))
            continue;
        const ShowNameView* name = widget.kind == OverlayWidgetKind::showName ? showNameView(widget.id) : nullptr;
        ScrollingTitle* title = widget.kind == OverlayWidgetKind::cueLine
                                        || widget.kind == OverlayWidgetKind::secondaryCueLine
                                    ? &m_titles[widget.id]
                                    : nullptr;
        // paint stands to the left of || so that it runs for each widget reached here. The other
        // way round, one scrolling title would keep the widgets after it from being drawn.
        scrolling = m_content.paint(p, widget, overlayWidgetRect(widget.frame, canvas), canvas, values, title, now,
                                    name && name->isEditing())
                    || scrolling;
    }
    // A widget gone from the layout forgets its scroll and its running cues.
    for (auto it = m_titles.begin(); it != m_titles.end();)
        it = drawn.contains(it.key()) ? std::next(it) : m_titles.erase(it);
    m_content.keepOnly(drawn);
    if (scrolling && isVisible() && !m_marqueeTimer.isActive())
        m_marqueeTimer.start();
    else if (!scrolling && m_marqueeTimer.isActive())
        m_marqueeTimer.stop();
}

void OverlayView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    for (Ticker* ticker : std::as_const(m_tickers))
        ticker->start();
    // isVisible() is already true here, so the editors are made; in hideEvent it is already false,
    // and the same call drops them.
    syncShowNameViews();
}

void OverlayView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    for (Ticker* ticker : std::as_const(m_tickers))
        ticker->stop();
    syncShowNameViews();
    // paintEvent is what otherwise stops this timer, and a hidden view gets no repaints from
    // update(). The first paint after showing starts it again if a title scrolls.
    m_marqueeTimer.stop();
}

}  // namespace corvallet
