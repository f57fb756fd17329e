#include "ui/overlays/OverlayView.h"

#include "appstate/AppState.h"
#include "overlays/OverlayLayerOrder.h"
#include "overlays/OverlayWidgetValues.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/overlays/ShowNameView.h"

#include <QEvent>
#include <QPainter>
#include <QSet>

namespace corvallet {

OverlayView::OverlayView(AppState& state, QWidget* parent) : QWidget(parent), m_state(state), m_content(state)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    m_refresh = new RefreshCoalescer(
        [this] {
            syncShowNameViews();
            update();
        },
        this);
    m_refresh->watch(&state, &AppState::overlayLayoutLibraryChanged);
    m_refresh->watch(&state, &AppState::isRecordingChanged);
    m_refresh->watch(&state, &AppState::isFinalizingRecordingChanged);
    m_refresh->watch(&state, &AppState::timecodeSourceChanged);
    m_refresh->watch(&state, &AppState::showNameChanged);
    m_refresh->watch(&state, &AppState::lightingCueChanged);
    m_refresh->watch(&state, &AppState::sessionTypeChanged);
    m_refresh->watch(&state, &AppState::modeStateChanged);
    // Outside live mode the screen is see-through: the moving parts rest.
    const auto tick = [this] {
        if (m_state.modeState() == AppMode::live)
            update();
    };
    m_clockTimer.setInterval(250);
    connect(&m_clockTimer, &QTimer::timeout, this, tick);
    m_marqueeTimer.setInterval(33);
    connect(&m_marqueeTimer, &QTimer::timeout, this, tick);
    m_marqueeClock.start();
}

OverlayView::~OverlayView()
{
    for (const QPointer<ShowNameView>& editor : std::as_const(m_nameEditors))
        delete editor.data();
}

ShowNameView* OverlayView::showNameView(const QUuid& widgetID) const
{
    return m_nameEditors.value(widgetID).data();
}

void OverlayView::syncShowNameViews()
{
    QWidget* host = parentWidget();
    QSet<QUuid> wanted;
    if (host && isVisible()) {
        for (const OverlayWidgetConfig& widget : m_state.activeOverlayPreset().widgets) {
            if (widget.kind != OverlayWidgetKind::showName || !widget.isVisible)
                continue;
            wanted.insert(widget.id);
            QPointer<ShowNameView>& editor = m_nameEditors[widget.id];
            if (!editor) {
                editor = new ShowNameView(m_state, host);
                connect(editor, &ShowNameView::editingChanged, this, [this] { update(); });
            } else if (editor->parentWidget() != host) {
                editor->setParent(host);
            }
            editor->setNameFont(ShowNameView::nameFont(widget.fontFamily, widget.fontScale, height()));
            editor->setGeometry(overlayWidgetRect(widget.frame, QSizeF(width(), height())).toAlignedRect().translated(pos()));
            editor->show();
            editor->raise();
        }
    }
    for (auto it = m_nameEditors.begin(); it != m_nameEditors.end();) {
        if (!wanted.contains(it.key()) || !it.value()) {
            delete it.value().data();
            it = m_nameEditors.erase(it);
        } else {
            ++it;
        }
    }
}

void OverlayView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    syncShowNameViews();
}

void OverlayView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    syncShowNameViews();
}

bool OverlayView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        syncShowNameViews();
    return handled;
}

void OverlayView::setPictures(OverlayPictureCache* pictures)
{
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

void OverlayView::paintEvent(QPaintEvent*)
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
        drawn.insert(widget.id);
        const ShowNameView* name = widget.kind == OverlayWidgetKind::showName ? showNameView(widget.id) : nullptr;
        ScrollingTitle* title = widget.kind == OverlayWidgetKind::cueLine
                                        || widget.kind == OverlayWidgetKind::secondaryCueLine
                                    ? &m_titles[widget.id]
                                    : nullptr;
        scrolling = m_content.paint(p, widget, overlayWidgetRect(widget.frame, canvas), canvas, values, title, now,
                                    name && name->isEditing())
                    || scrolling;
    }
    // A widget gone from the layout forgets its scroll.
    for (auto it = m_titles.begin(); it != m_titles.end();)
        it = drawn.contains(it.key()) ? std::next(it) : m_titles.erase(it);
    if (scrolling && isVisible() && !m_marqueeTimer.isActive())
        m_marqueeTimer.start();
    else if (!scrolling && m_marqueeTimer.isActive())
        m_marqueeTimer.stop();
}

void OverlayView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_clockTimer.start();
    syncShowNameViews();
}

void OverlayView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_clockTimer.stop();
    syncShowNameViews();
    m_marqueeTimer.stop();
}

}  // namespace corvallet
