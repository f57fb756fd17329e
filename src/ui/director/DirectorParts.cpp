#include "ui/director/DirectorParts.h"

#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "model/TimecodeSection.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvallet {

// ---- Timeline ----

DirectorTimeline::DirectorTimeline(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(64);
    setMouseTracking(false);
    setCursor(Qt::PointingHandCursor);
}

void DirectorTimeline::setBeats(const QList<DirBeat>& beats)
{
    m_beats = beats;
    update();
}

void DirectorTimeline::setSections(const QList<LTCSection>& sections)
{
    m_sections = sections;
    update();
}

void DirectorTimeline::setDuration(double seconds)
{
    m_duration = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    update();
}

void DirectorTimeline::setPlayhead(double seconds)
{
    if (seconds == m_playhead)
        return;
    m_playhead = seconds;
    update();
}

void DirectorTimeline::setBands(const QList<Band>& bands)
{
    m_bands = bands;
    update();
}

void DirectorTimeline::setNoteDots(const QList<std::pair<double, QColor>>& dots)
{
    m_dots = dots;
    update();
}

double DirectorTimeline::rulerStep(double duration, double width)
{
    // About one label every 90 points, on a round step.
    static const double steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    if (!(duration > 0) || !(width > 0))
        return 60;
    const double wanted = duration * 90.0 / width;
    for (double step : steps)
        if (step >= wanted)
            return step;
    return 3600;
}

double DirectorTimeline::timeAt(double x) const
{
    if (width() <= 0 || m_duration <= 0)
        return 0;
    return std::clamp(x / width(), 0.0, 1.0) * m_duration;
}

double DirectorTimeline::xFor(double time) const
{
    if (m_duration <= 0)
        return 0;
    return std::clamp(time / m_duration, 0.0, 1.0) * width();
}

void DirectorTimeline::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(frame, 8, 8);
    p.fillPath(outline, QColor::fromRgbF(1, 1, 1, 0.04));
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12), 1));
    p.drawPath(outline);
    p.setClipPath(outline);
    QFont small = Typography::systemFont(9, Typography::Weight::Semibold);
    p.setFont(small);
    for (const Band& band : m_bands) {
        const double left = xFor(band.start);
        const double right = xFor(band.end);
        QColor fill = band.colour.isValid() ? band.colour : Palette::accentBlue();
        fill.setAlphaF(0.18);
        p.fillRect(QRectF(left, 0, std::max(1.0, right - left), height()), fill);
        p.setPen(QColor::fromRgbF(1, 1, 1, 0.7));
        p.drawText(QRectF(left + 4, 2, std::max(0.0, right - left - 8), 12), Qt::AlignLeft | Qt::AlignTop,
                   QFontMetricsF(small).elidedText(band.name, Qt::ElideRight, std::max(0.0, right - left - 8)));
    }
    if (m_duration > 0) {
        const double step = rulerStep(m_duration, width());
        QFont label = Typography::monospacedFont(8);
        p.setFont(label);
        for (double t = 0; t <= m_duration; t += step) {
            const double x = xFor(t);
            p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.25), 1));
            p.drawLine(QPointF(x, height() - 14), QPointF(x, height() - 10));
            p.setPen(QColor::fromRgbF(1, 1, 1, 0.4));
            p.drawText(QRectF(x + 2, height() - 24, 60, 10), Qt::AlignLeft | Qt::AlignVCenter, formatSecondsHMS(t));
        }
    }
    for (const LTCSection& section : m_sections) {
        const double left = xFor(section.startTime);
        const double right = xFor(section.endTime);
        p.fillRect(QRectF(left, height() - 10, std::max(1.0, right - left), 6), QColor::fromRgbF(0.2, 0.8, 0.4, 0.35));
    }
    for (const DirBeat& beat : m_beats) {
        const double x = xFor(beat.time);
        p.setPen(QPen(beat.isCuepoint ? Palette::orange() : Palette::accentBlue(), 1));
        p.drawLine(QPointF(x, beat.isCuepoint ? 22 : 8), QPointF(x, height() - 14));
    }
    p.setPen(Qt::NoPen);
    for (const auto& [time, colour] : m_dots) {
        p.setBrush(colour);
        p.drawEllipse(QPointF(xFor(time), height() - 30), 3, 3);
    }
    const double x = xFor(m_playhead);
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(QPointF(x, 2), QPointF(x, height() - 2));
}

void DirectorTimeline::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_duration > 0)
        emit seekRequested(timeAt(event->position().x()));
}

void DirectorTimeline::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) && m_duration > 0)
        emit seekRequested(timeAt(event->position().x()));
}

// ---- Show-event strip ----

DirectorShowEventStrip::DirectorShowEventStrip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("directorShowEventStrip"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    auto* content = new QWidget(m_scroll);
    m_row = new QHBoxLayout(content);
    m_row->setContentsMargins(12, 6, 12, 6);
    m_row->setSpacing(6);
    m_row->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(255,255,255,30);"));
    column->addWidget(divider);
    setVisible(false);
}

void DirectorShowEventStrip::setEvents(const QList<ShowEvent>& events)
{
    QList<ShowEvent> sorted = events;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ShowEvent& a, const ShowEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    if (sorted == m_events && !m_chips.isEmpty() == !sorted.isEmpty())
        return;
    m_events = sorted;
    qDeleteAll(m_chips);
    m_chips.clear();
    for (const ShowEvent& event : m_events) {
        auto* chip = new QPushButton(m_scroll->widget());
        chip->setFlat(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255,255,255,15); border-radius: 11px; }"));
        chip->setToolTip(plainToolTip(event.detail.isEmpty() ? QStringLiteral("Jump to ") + event.title + QLatin1Char('.')
                                                             : event.detail));
        auto* label = new QHBoxLayout(chip);
        label->setContentsMargins(8, 4, 8, 4);
        label->setSpacing(5);
        auto* flag = new PlainLabel(chip);
        flag->setPixmap(SymbolIcon::pixmap(QStringLiteral("flag.fill"), 10, Palette::orange(), devicePixelRatioF()));
        auto* title = new PlainLabel(event.title, chip);
        title->setFont(Typography::systemFont(10, Typography::Weight::Semibold));
        auto* code = new PlainLabel(event.ltcTimecode, chip);
        code->setFont(Typography::monospacedFont(9));
        code->setStyleSheet(QStringLiteral("color: rgba(255,255,255,150);"));
        for (QWidget* part : std::initializer_list<QWidget*>{flag, title, code}) {
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            label->addWidget(part);
        }
        chip->setMinimumWidth(label->sizeHint().width());
        chip->setMinimumHeight(label->sizeHint().height());
        const double time = event.videoTimestamp;
        connect(chip, &QPushButton::clicked, this, [this, time] { emit seekRequested(time); });
        m_row->insertWidget(m_row->count() - 1, chip);
        m_chips.append(chip);
    }
    m_scroll->setFixedHeight(m_events.isEmpty() ? 0 : m_row->sizeHint().height());
    setVisible(!m_events.isEmpty());
}

// ---- Countdown band ----

DirectorCountdownBand::DirectorCountdownBand(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    m_label = new PlainLabel(this);
    m_label->setFont(Typography::systemFont(15, Typography::Weight::Semibold));
    row->addWidget(m_label, 1);
    m_color = QColor::fromRgbF(1, 1, 1, 0.06);
}

QColor DirectorCountdownBand::colorFor(double remaining)
{
    if (remaining <= 0.5)
        return Palette::green();
    if (remaining < 3)
        return Palette::red();
    if (remaining < 10)
        return Palette::orange();
    return Palette::accentBlue();
}

void DirectorCountdownBand::show(const std::optional<QString>& cueNumber, const QString& cueLabel, bool isCuepoint,
                                 std::optional<double> remaining, const QString& idleText)
{
    QString text;
    QColor color;
    if (cueNumber && remaining) {
        const double left = std::max(0.0, *remaining);
        const auto whole = static_cast<long long>(left);
        text = (isCuepoint ? QString() : QStringLiteral("LX ")) + (cueNumber->isEmpty() ? QStringLiteral("\u2014") : *cueNumber);
        if (!cueLabel.isEmpty())
            text += QStringLiteral("  ") + cueLabel;
        text += QStringLiteral("   in %1:%2.%3")
                    .arg(whole / 60)
                    .arg(whole % 60, 2, 10, QLatin1Char('0'))
                    .arg(static_cast<int>((left - double(whole)) * 10));
        color = colorFor(left);
    } else {
        text = idleText;
        color = QColor::fromRgbF(1, 1, 1, 0.06);
    }
    if (m_label->text() != text)
        m_label->setText(text);
    if (m_color != color) {
        m_color = color;
        update();
    }
}

QString DirectorCountdownBand::text() const
{
    return m_label->text();
}

void DirectorCountdownBand::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath band;
    band.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    QColor fill = m_color;
    if (fill.alphaF() > 0.5)
        fill.setAlphaF(0.85);
    p.fillPath(band, fill);
}

// ---- Timecode chip ----

DirectorTimecodeChip::DirectorTimecodeChip(AppState& state, TimecodeClock& clock, QWidget* parent)
    : QWidget(parent), m_state(&state), m_clock(&clock)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 3, 10, 3);
    m_label = new PlainLabel(this);
    m_label->setFont(Typography::monospacedDigitFont(13, Typography::Weight::Semibold));
    row->addWidget(m_label);
    connect(&clock, &TimecodeClock::currentLTCChanged, this, &DirectorTimecodeChip::refresh);
    connect(&state, &AppState::ltcStatusChanged, this, &DirectorTimecodeChip::refresh);
    refresh();
}

void DirectorTimecodeChip::refresh()
{
    if (!m_state || !m_clock)
        return;
    QString lock;
    switch (m_state->ltcStatus()) {
    case LTCStatus::locked:
        lock = QStringLiteral("LTC locked");
        break;
    case LTCStatus::weakSignal:
        lock = QStringLiteral("LTC weak");
        break;
    case LTCStatus::noSignal:
        lock = QStringLiteral("No LTC");
        break;
    }
    m_label->setText(m_clock->currentLTC() + QStringLiteral("  \u00b7  ") + lock);
}

QString DirectorTimecodeChip::text() const
{
    return m_label->text();
}

}  // namespace corvallet
