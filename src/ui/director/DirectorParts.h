#pragma once

#include "director/DirectorBeats.h"
#include "director/DirectorControls.h"
#include "director/DirectorTimelineRules.h"
#include "model/LTCSection.h"
#include "model/ShowEvent.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QHBoxLayout;
class QPainter;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVariantAnimation;

namespace corvallet {

class AppState;
class TimecodeClock;

// The director's timeline strip: the whole take, or when zoomed a window
// that keeps the playhead in its middle. Back to front: the project's
// timecode sections as named bands, the ruler (ticks from the screen's
// ruler cache, labelled in show timecode where the take recorded it), the
// cue lines, the note dots, the cuepoint chips (lit for 1.5 s after their
// time), the played part and the playhead. A click or drag seeks to the
// time under the pointer; a pinch (or Ctrl and the wheel) zooms, 1 ... 50;
// the chip in the top-right corner shows the zoom and resets it.
class DirectorTimeline : public QWidget {
    Q_OBJECT

public:
    // `cache` belongs to the screen and outlives the strip.
    explicit DirectorTimeline(DirectorRulerCache& cache, QWidget* parent = nullptr);

    struct Band {
        double start = 0;
        double end = 0;
        QString name;
    };
    struct Chip {
        double time = 0;
        QString text;
    };
    void setBands(const QList<Band>& bands);
    void setCueMarks(const QList<double>& times);
    void setNoteDots(const QList<std::pair<double, QColor>>& dots);
    void setCuepointChips(const QList<Chip>& chips);
    // The show timecode text at a take time, for the ruler's labels.
    void setTimecodeText(std::function<std::optional<QString>(double)> text);
    void setDuration(double seconds);
    // The published playhead: moves the window when zoomed and the chips' states.
    void setPlayhead(double seconds);
    // The picture's own time, redrawn every display frame while playing.
    void setPlayerTime(std::function<double()> time) { m_playerTime = std::move(time); }
    void setPlaying(bool playing);

    double duration() const { return m_duration; }
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    // One step of a pinch (the gesture's total scale so far) and its end.
    void pinch(double magnification);
    void endPinch();
    void resetZoom();
    QPushButton* zoomChip() const { return m_zoomChip; }

    DirectorTimelineWindow window() const;
    // The time under x, within the take.
    double timeAt(double x) const;
    double xFor(double time) const;
    double laneHeight() const;
    // The chips' states at the playhead, in the order given.
    QList<DirectorCuepointState> chipStates() const;
    // The ease of a chip's change of live state (runs only with motion on).
    QVariantAnimation* chipFade() const { return m_chipFade; }
    // The ruler's ticks for the window shown now (through the cache).
    QList<DirectorRulerTick> rulerTicks() const;

    QSize sizeHint() const override { return {600, 64}; }

signals:
    void seekRequested(double time);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void placeZoomChip();
    void seekTo(double x);
    // Background, bands, ruler, cue marks and note dots.
    void paintStatic(QPainter& p, const DirectorTimelineWindow& window) const;
    const QImage& chipImage(qsizetype index, int look) const;

    DirectorRulerCache& m_cache;
    QList<Band> m_bands;
    QList<double> m_cueMarks;
    QList<std::pair<double, QColor>> m_dots;
    QList<Chip> m_chips;
    std::function<std::optional<QString>(double)> m_timecodeText;
    std::function<double()> m_playerTime;
    double m_duration = 0;
    double m_playhead = 0;
    double m_zoom = 1;
    double m_zoomAtGesture = 1;
    bool m_playing = false;
    QPushButton* m_zoomChip = nullptr;
    QTimer* m_frames = nullptr;
    int m_marksRevision = 0;
    mutable QImage m_static;
    QString m_staticKey;
    // Per chip: its image upcoming, live and past, drawn when first needed.
    mutable QList<std::array<QImage, 3>> m_chipImages;
    QVariantAnimation* m_zoomReset = nullptr;
    // Per chip: the look shown (upcoming 0, live 1, past 2; -1 before the
    // first frame) and the one it fades from while the fade runs.
    struct ChipLook {
        int look = -1;
        int from = -1;
    };
    QList<ChipLook> m_chipLooks;
    QVariantAnimation* m_chipFade = nullptr;
};

// The take's show events as a row of chips under the timeline, in time
// order: a flag, the title and the show timecode; a click seeks to the
// event, the tooltip is its detail (else "Jump to <title>."). Hidden, with
// its divider, while the take has none.
class DirectorShowEventStrip : public QWidget {
    Q_OBJECT

public:
    explicit DirectorShowEventStrip(QWidget* parent = nullptr);

    void setEvents(const QList<ShowEvent>& events);
    QList<QPushButton*> chips() const { return m_chips; }
    // The events in the order shown.
    const QList<ShowEvent>& events() const { return m_events; }

signals:
    void seekRequested(double time);

private:
    QScrollArea* m_scroll = nullptr;
    QHBoxLayout* m_row = nullptr;
    QList<QPushButton*> m_chips;
    QList<ShowEvent> m_events;
};

// The band over the beat list that counts down to the next beat: STANDBY
// with the beat and the time left in a colour that warms as it nears (under
// 10 s orange, under 3 s red), GO in green at 0.5 s or less; the idle text
// when there is no beat or no time. While the player plays it follows the
// picture's clock every display frame; paused, it changes only with its
// inputs.
class DirectorCountdownBand : public QWidget {
    Q_OBJECT

public:
    explicit DirectorCountdownBand(QWidget* parent = nullptr);

    void setBeat(const std::optional<QString>& cueNumber, const QString& cueLabel, bool isCuepoint,
                 std::optional<double> targetTime, const QString& idleText);
    // The clock: the picture's time, else the published time when that is not finite.
    void setClock(std::function<double()> pictureTime, std::function<double()> publishedTime);
    void setPlaying(bool playing);
    // Reads the clock and redraws when the shown state changed.
    void refresh();

    const DirectorCountdownState& state() const { return m_state; }
    // What the band says: "STANDBY 12 Blackout 0:42", "GO 12 0:00" or the idle text.
    QString text() const;
    QColor bandColor() const;
    static QColor toneColor(DirectorCountdownState::Tone tone);
    // The roll of the time left's changed digits (runs only with motion on).
    QVariantAnimation* digitRoll() const { return m_digitRoll; }

    QSize sizeHint() const override { return {600, 46}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double now() const;

    std::optional<QString> m_cueNumber;
    QString m_cueLabel;
    bool m_isCuepoint = false;
    std::optional<double> m_target;
    QString m_idleText;
    std::function<double()> m_pictureTime;
    std::function<double()> m_publishedTime;
    DirectorCountdownState m_state;
    QTimer* m_frames = nullptr;
    // The time left shown before the last change, while its digits roll.
    QString m_previousTimeText;
    QVariantAnimation* m_digitRoll = nullptr;
};

// The reading of the timecode clock with the lock state: a dot in the state
// colour, the reading (full strength only while locked), the detected rate
// and the source word while locked ("LTC", "sACN", ...), else the state
// word ("LTC WEAK", "NO LTC").
class DirectorTimecodeChip : public QWidget {
    Q_OBJECT

public:
    DirectorTimecodeChip(AppState& state, TimecodeClock& clock, QWidget* parent = nullptr);
    // "10:00:04:12 25.00 LTC"
    QString text() const;
    QColor dotColor() const;
    bool readingIsPrimary() const { return m_parts.primaryReading; }
    static QColor statusColor(LTCStatus status);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QPointer<AppState> m_state;
    QPointer<TimecodeClock> m_clock;
    QLabel* m_dot = nullptr;
    QLabel* m_reading = nullptr;
    QLabel* m_rate = nullptr;
    QLabel* m_word = nullptr;
    DirectorTimecodeChipText m_parts;
};

// Reports each new reading of the timecode clock, never the one it finds
// when placed. Draws nothing and takes no room.
class DirectorTimecodeFollower : public QObject {
    Q_OBJECT

public:
    DirectorTimecodeFollower(TimecodeClock& clock, std::function<void(const QString&)> onTick,
                             QObject* parent = nullptr);

private:
    QPointer<TimecodeClock> m_clock;
    QString m_last;
    std::function<void(const QString&)> m_onTick;
};

}  // namespace corvallet
