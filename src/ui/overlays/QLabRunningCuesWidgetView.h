#pragma once

#include "overlays/QLabRunningCuesModel.h"
#include "overlays/QLabRunningCuesPainter.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>

#include <chrono>
#include <functional>
#include <optional>

namespace corvallet {

class Scheduler;
class Ticker;

// The running-cues widget of one overlay widget: it keeps the model (what is
// running, what lingers for 3 s after it stopped) across redraws, ticks every
// 0.5 s, flashes every pill red for 550 ms when the QLab link starts a panic,
// and animates rows: a new row rises 8 points into place and fades in (a
// spring of 0.35 s), a leaving row slides 10 points left and fades (0.18 s),
// a finishing row dims to half over 0.3 s, the "+n more" line fades in and
// out over 0.2 s, and a row shown in the live
// overlay within 1.5 s of its cue's start flashes once in its source's tint.
// With reduce motion rows only fade (0.2 s) and nothing flashes on arrival.
// Every time comes from the injected scheduler (its clock for animations)
// and wall clock (cue and linger times), so tests drive it.
// In preview (the layout editor) it shows the two sample cues and tracks
// nothing. Main thread.
class QLabRunningCuesWidgetView : public QObject {
    Q_OBJECT

public:
    using WallClock = std::function<QDateTime()>;

    struct Inputs {
        QList<QLabRunningCue> cues;
        int maxCues = 5;
        bool showRemainingTime = false;
        bool isPanicking = false;
        // The live overlay's timecode clock is there (arrival flashes only live).
        bool hasLiveClock = false;
        bool operator==(const Inputs&) const = default;
    };

    static constexpr std::chrono::milliseconds kTick{500};
    static constexpr std::chrono::milliseconds kPanicFlash{550};

    QLabRunningCuesWidgetView(bool isPreview, Scheduler& scheduler, WallClock wallClock, QObject* parent = nullptr);
    ~QLabRunningCuesWidgetView() override;

    // The content view hands its inputs in at every redraw; a change of the
    // cue ids reconciles the model, a panic starting flashes.
    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return m_inputs; }
    const QLabRunningCuesModel& model() const { return m_model; }
    // The date of the current tick (every 0.5 s, and at every change).
    QDateTime tickDate() const { return m_tickDate; }

    bool panicFlash() const { return m_panicFlash; }
    void startPanicFlash();
    // The desktop's wish (the kit's Motion::reduceMotion) unless a host set
    // its own.
    bool reduceMotion() const;
    void setReduceMotion(bool reduce) { m_reduceMotion = reduce; }

    // Whether a row arriving now flashes: live only, motion on, and its cue
    // started between 0.5 s ago... 1.5 s before the tick.
    bool pulseOnLand(const QLabRunningCue& cue) const;

    // What to draw now, with every animation at its current value.
    QLabRunningCuesPainter::Input drawing(double canvasHeight, const std::optional<QString>& fontFamily) const;

signals:
    // Something moved: redraw the widget.
    void changed();

private:
    struct RowMotion {
        std::optional<std::chrono::nanoseconds> appearedAt;
        std::optional<std::chrono::nanoseconds> landAt;
        std::optional<std::chrono::nanoseconds> leftAt;
        std::optional<std::chrono::nanoseconds> finishingAt;
        QLabRunningCuesModel::RenderItem lastItem;
    };

    void tick();
    void updateRows();
    double panicLevel(std::chrono::nanoseconds now) const;
    bool animating(std::chrono::nanoseconds now) const;
    void scheduleFrame();

    bool m_isPreview;
    Scheduler& m_scheduler;
    WallClock m_wallClock;
    QLabRunningCuesModel m_model;
    Inputs m_inputs;
    bool m_hasInputs = false;
    QDateTime m_tickDate;
    Ticker* m_ticker = nullptr;
    bool m_panicFlash = false;
    std::optional<std::chrono::nanoseconds> m_panicChangedAt;
    std::optional<bool> m_reduceMotion;
    QHash<QString, RowMotion> m_rows;
    QStringList m_rowOrder;  // ids drawn, leaving ones last
    // The "+n more" line, fading in and out.
    bool m_overflowShown = false;
    QString m_overflowText;
    std::optional<std::chrono::nanoseconds> m_overflowChangedAt;
    bool m_frameScheduled = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace corvallet
