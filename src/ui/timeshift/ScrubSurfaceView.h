#pragma once

// Qt first: moc reads the standard headers behind it in C++20 terms.
#include <QObject>

#include "model/AppStateTypes.h"
#include "model/CueEvent.h"
#include "model/NoteEvent.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QTimer;
class QToolButton;

namespace corvallet {

class AppState;
class CueManager;
class ScrubMarkerStrip;
class TimeshiftBuffer;
class TimeshiftCoordinator;
class ScrubPlayerView;

// What the operator works with while scrubbing back into the running take:
// the TimeWarp player's picture, how far behind live it is, the buffered span
// as a slider, transport controls (frame and ten-second steps, play and
// pause), the scrub audio switch, the layout menu and the way back to live;
// laid out full (over the whole screen), side (a panel on the trailing edge)
// or corner (a floating panel). No media logic of its own: the buffer seeks
// and steps, the coordinator returns to live. Main thread.
class ScrubSurfaceView : public QWidget {
    Q_OBJECT

public:
    // Which markers the previous and next buttons step between.
    enum class StepKind { all, lighting, media, notes };
    // One tick on the timeline: "c" + the cue's id or "n" + the note's id,
    // its time of the take, its kind (never `all`), tooltip and colour.
    struct TimelineMarker {
        QString id;
        double videoTime = 0;
        StepKind kind = StepKind::lighting;
        QString label;
        QColor color;
    };
    // The take's markers: cues first, in their order, then notes.
    // `departmentColour` colours a note that is not a cuepoint (the secondary
    // colour when not given).
    static QList<TimelineMarker> timelineMarkers(const QList<CueEvent>& cues, const QList<NoteEvent>& notes,
                                                 const std::function<QColor(NoteCategory)>& departmentColour = {});

    // `cues` gives the take's cues and notes to step between (may be null).
    ScrubSurfaceView(AppState& appState, TimeshiftBuffer& buffer, TimeshiftCoordinator& coordinator,
                     CueManager* cues = nullptr, QWidget* parent = nullptr);
    ~ScrubSurfaceView() override;

    static QString stepKindTitle(StepKind kind);
    static QString stepKindSymbol(StepKind kind);
    // The word of the previous and next tooltips ("cue or note", "cue", "note").
    static QString stepKindWord(StepKind kind);
    // The recording times of the markers of `kind`, ascending.
    static QList<double> stepTimes(StepKind kind, const QList<CueEvent>& cues, const QList<NoteEvent>& notes);
    // The previous (-1) or next (+1) marker more than 0.3 s from `now`.
    static std::optional<double> markerTarget(const QList<double>& times, double now, int direction);
    StepKind stepKind() const { return m_stepKind; }
    void setStepKind(StepKind kind);
    // Jumps to the previous or next marker of the step kind.
    void stepToMarker(int direction);

    // "● LIVE EDGE" under half a second behind (or ahead), else
    // "−MM:SS from live" with uncapped minutes.
    static QString readoutText(double secondsBehind);
    // The buffered span under the timeline: "-MM:SS" (ASCII hyphen).
    static QString spanText(double seconds);
    // Panel width in a container `containerWidth` wide for a stored fraction
    // and a minimum width; 0 for an empty container.
    static double panelWidth(double containerWidth, double fraction, double minimumWidth);
    // The fraction a resize drag of `dx` (negative: towards the leading
    // edge, wider) gives, clamped to lo...hi; `fallback` when not finite.
    static double resizedFraction(double storedFraction, double containerWidth, double dx, double lo, double hi,
                                  double fallback, double minimumWidth);
    // The scrub audio switch's symbol and tooltip for the buffer's flags.
    static QString muteSymbol(bool userMuted, bool audioMuted);
    static QString muteToolTip(bool userMuted, bool audioMuted);

    // For tests and the live screen: the rectangle of the panel (full: the
    // picture card) in this widget's coordinates, and the picture on show.
    QRect panelRect() const { return m_panelRect; }
    QRect pictureRect() const;
    QImage currentPicture() const;
    QString readout() const;
    QString spanLabel() const;
    ScrubMarkerStrip* markerStrip() const { return m_markerStrip; }
    QToolButton* button(const QString& name) const;
    QPushButton* returnToLiveButton() const { return m_returnToLive; }
    // A resize drag of the side or corner handle, as the handle reports it.
    void resizeDragChanged(double dx);
    void resizeDragEnded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QToolButton* makeButton(const QString& name, const QString& symbol, const QString& toolTip);
    void refresh();
    void relayout();
    void reportSideInset(double inset);
    TimeWarpLayout layoutKind() const;

    QPointer<AppState> m_appState;
    QPointer<TimeshiftBuffer> m_buffer;
    QPointer<TimeshiftCoordinator> m_coordinator;
    QPointer<CueManager> m_cues;
    StepKind m_stepKind = StepKind::all;
    QToolButton* m_previousMarker = nullptr;
    QToolButton* m_nextMarker = nullptr;
    QToolButton* m_stepKindMenu = nullptr;
    ScrubPlayerView* m_picture = nullptr;
    QWidget* m_controls = nullptr;
    QLabel* m_readout = nullptr;
    QSlider* m_timeline = nullptr;
    QToolButton* m_backFrame = nullptr;
    QToolButton* m_backTen = nullptr;
    QToolButton* m_playPause = nullptr;
    QToolButton* m_forwardTen = nullptr;
    QToolButton* m_forwardFrame = nullptr;
    QToolButton* m_mute = nullptr;
    QToolButton* m_layoutMenu = nullptr;
    QPushButton* m_returnToLive = nullptr;
    QLabel* m_audioBadge = nullptr;
    ScrubMarkerStrip* m_markerStrip = nullptr;
    QLabel* m_spanLabel = nullptr;
    QLabel* m_liveLabel = nullptr;
    QWidget* m_handle = nullptr;
    QTimer* m_readoutTimer = nullptr;
    QRect m_panelRect;
    std::optional<double> m_sideDragFraction;
    std::optional<double> m_cornerDragFraction;
    bool m_draggingTimeline = false;
};

}  // namespace corvallet
