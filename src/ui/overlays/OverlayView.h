#pragma once

#include "overlays/OverlayPictureCache.h"
#include "overlays/OverlayState.h"
#include "overlays/ScrollingTitle.h"
#include "ui/overlays/OverlayWidgetContentView.h"

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace corvallet {

class AppState;
class RefreshCoalescer;
class Scheduler;
class Ticker;
class ShowNameView;

// The widgets of the active overlay layout laid over the live programme
// picture. The host fills the size it is given (the screen gives it the 16:9
// picture rectangle), sorts the preset's widgets by layer order, leaves out
// hidden ones and has OverlayWidgetContentView draw each in its normalised
// frame scaled to that size; fonts and strokes scale with the whole picture,
// not the widget. It does not clip: a widget reaching past the picture is
// drawn past it. Each widget keeps its state by id (a scrolling title's cycle,
// an open show-name field) when the layout is re-sorted or edited.
//
// What the widgets show comes from the shared state: the show name, the take
// status and the timecode source from AppState, everything else from the
// overlay state that `stateSource` builds (the application's makeOverlayState;
// without one the texts are empty). Redrawn on the next turn after the state
// changes and every 0.25 s while shown, so clocks and timecode move; a cue
// title wider than its room scrolls at 30 frames a second.
// Main thread; takes no clicks.
class OverlayView : public QWidget {
    Q_OBJECT

public:
    // One widget as this view draws it: for tests and accessibility.
    struct DrawnElement {
        QUuid id;
        OverlayWidgetKind kind = OverlayWidgetKind::customText;
        QRectF rect;
        QString text;  // what the widget reads as text (empty for pictures)
    };

    using WallClock = OverlayWidgetContentView::WallClock;

    OverlayView(AppState& state, QWidget* parent = nullptr);
    // `scheduler` runs the ticks (the main thread's when null); `wallClock`
    // gives the date the clocks and cue times are read at.
    OverlayView(AppState& state, Scheduler* scheduler, WallClock wallClock, QWidget* parent = nullptr);
    ~OverlayView() override;

    void setStateSource(std::function<OverlayState()> source);
    // Where image widgets' pictures come from (the recorded overlay's
    // cache): drawn from what is decoded, redrawn when a picture arrives;
    // none: image widgets stay empty.
    void setPictures(OverlayPictureCache* pictures);
    void setIsRecording(bool recording) { m_isRecording = recording; }
    void setIsFinalizing(bool finalizing) { m_isFinalizing = finalizing; }
    void setLtcOverride(const std::optional<QString>& text, const std::optional<QColor>& colour);
    // The second feeds' latest pictures by source key.
    void setFeedFrames(OverlayWidgetContentView::FeedFrames frames);
    // Repaints, on the next turn, the widgets of these kinds (a neighbour
    // whose value they show announced a change).
    void refreshKinds(const QList<OverlayWidgetKind>& kinds);
    // Connects a neighbour's change signal to the kinds that show its value.
    template <typename Sender, typename Signal>
    void watchKinds(const Sender* sender, Signal signal, QList<OverlayWidgetKind> kinds)
    {
        connect(sender, signal, this, [this, kinds] { refreshKinds(kinds); });
    }
    const OverlayWidgetContentView& content() const { return m_content; }
    // How many times the widgets of `kind` were asked to repaint.
    int repaintRequests(OverlayWidgetKind kind) const { return m_repaintRequests.value(int(kind)); }
    bool isRecording() const { return m_isRecording; }
    bool isFinalizing() const { return m_isFinalizing; }

    // The widgets drawn at the current size, back to front.
    QList<DrawnElement> drawnElements() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool event(QEvent* event) override;

public:
    // How a name typed over the picture renames the show (the open show's
    // rename, which marks it unsaved); none: the name is kept in the
    // application state only.
    using ShowRename = std::function<void(const QString&)>;
    void setShowRename(ShowRename rename) { m_showRename = std::move(rename); }
    // The click targets of the show-name widgets (the overlay itself takes
    // no clicks, so they lie over it in its parent), by widget id.
    ShowNameView* showNameView(const QUuid& widgetID) const;
    // A name being typed over the picture is stored now, as Return stores
    // it (the quit asks about the show's changes before its windows go;
    // the overlay itself going stores nothing).
    void storeTypedShowNames();

private:
    QList<DrawnElement> layoutElements(const OverlayState& values) const;
    OverlayState currentValues() const;
    // Places a show-name view over every visible show-name widget.
    void syncShowNameViews();
    // Where the show-name views lie: the parent, or its first ancestor
    // that takes clicks when the parent lets them through (the live
    // screen's picture layer does), so a click on the name reaches its view.
    QWidget* nameHost() const;
    // The ancestors between this view and the name host: their moves, sizes
    // and stacking move the views with the name.
    void watchNameHostPath(QWidget* host);
    void stackNameView(ShowNameView& editor, QWidget* host) const;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void build(Scheduler* scheduler);
    void repaintPending();
    void repaintWidget(const QUuid& id);
    QRectF repaintRect(const OverlayWidgetConfig& widget) const;

    AppState& m_state;
    std::function<OverlayState()> m_stateSource;
    OverlayWidgetContentView m_content;
    bool m_isRecording = false;
    bool m_isFinalizing = false;
    RefreshCoalescer* m_refresh = nullptr;
    quint32 m_pendingKinds = 0;  // one bit per kind
    bool m_pendingAll = false;
    QHash<int, int> m_repaintRequests;
    QList<Ticker*> m_tickers;
    // Runs while a cue title scrolls: its frames.
    QTimer m_marqueeTimer;
    QElapsedTimer m_marqueeClock;
    QHash<QUuid, ScrollingTitle> m_titles;
    QHash<QUuid, QPointer<ShowNameView>> m_nameEditors;
    ShowRename m_showRename;
    QList<QPointer<QWidget>> m_nameHostPath;
};

}  // namespace corvallet
