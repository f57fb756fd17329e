#pragma once

#include "director/DirectorBeats.h"
#include "model/LTCSection.h"
#include "model/ShowEvent.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace corvallet {

class AppState;
class TimecodeClock;

// The director's timeline strip over the whole take: a ruler with time
// labels, the show's timecode sections as coloured bands with their names,
// the LTC sections along the bottom, the beats as lines (cuepoints shorter,
// in their own colour), the notes as dots in their department colours and
// the playhead; a click or drag seeks to the time under the pointer.
class DirectorTimeline : public QWidget {
    Q_OBJECT

public:
    explicit DirectorTimeline(QWidget* parent = nullptr);

    void setBeats(const QList<DirBeat>& beats);
    void setSections(const QList<LTCSection>& sections);
    struct Band {
        double start = 0;
        double end = 0;
        QString name;
        QColor colour;
    };
    void setBands(const QList<Band>& bands);
    void setNoteDots(const QList<std::pair<double, QColor>>& dots);
    // The ruler's step in seconds for a take of `duration` across `width`.
    static double rulerStep(double duration, double width);
    void setDuration(double seconds);
    void setPlayhead(double seconds);
    double duration() const { return m_duration; }
    // The time under x, within the take.
    double timeAt(double x) const;
    double xFor(double time) const;

    QSize sizeHint() const override { return {600, 64}; }

signals:
    void seekRequested(double time);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QList<DirBeat> m_beats;
    QList<LTCSection> m_sections;
    QList<Band> m_bands;
    QList<std::pair<double, QColor>> m_dots;
    double m_duration = 0;
    double m_playhead = 0;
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

// The band over the beat list: the coming beat and the time left to it in a
// colour that warms as it nears (0.5 s or less green, under 3 s red, under
// 10 s orange, else the accent blue), else the idle text.
class DirectorCountdownBand : public QWidget {
    Q_OBJECT

public:
    explicit DirectorCountdownBand(QWidget* parent = nullptr);

    // `remaining` none: the idle text shows.
    void show(const std::optional<QString>& cueNumber, const QString& cueLabel, bool isCuepoint,
              std::optional<double> remaining, const QString& idleText);
    QString text() const;
    QColor bandColor() const { return m_color; }
    static QColor colorFor(double remaining);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label = nullptr;
    QColor m_color;
};

// The current timecode source's reading and the LTC lock state, as a chip.
class DirectorTimecodeChip : public QWidget {
    Q_OBJECT

public:
    DirectorTimecodeChip(AppState& state, TimecodeClock& clock, QWidget* parent = nullptr);
    QString text() const;

private:
    void refresh();

    QPointer<AppState> m_state;
    QPointer<TimecodeClock> m_clock;
    QLabel* m_label = nullptr;
};

}  // namespace corvallet
