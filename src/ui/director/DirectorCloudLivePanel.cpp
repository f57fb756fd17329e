/*
 * Draws the director's cloud live view: lighting cue, timecode status and readout, a strip of
 * beats moving past a NOW line, a standby or go band, and the NOW and NEXT cards. Readings arrive
 * through timecodeChanged(), which only records the last one that parses and when it came. A
 * ticker calls redraw(), which turns the beats, that reading and the present time into one frame
 * and fills the band, cards and strip from it. The strip widget refers to the panel's inputs, so
 * redraw() writes them and then asks for a repaint.
 */
#include "ui/director/DirectorCloudLivePanel.h"

#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "model/TimecodeSection.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

namespace {

// Replaces the colour's alpha instead of multiplying it: the secondary text colour, at 0.55, comes
// back at 0.25 when 0.25 is asked for. The colour is taken by value, so the caller's stays as it
// was.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

const QColor kSecondaryText = QColor::fromRgbF(1, 1, 1, 0.55);

// The strip as a widget: paints the panel's inputs of the frame.
class StripView : public QWidget {
public:
    // Keeps a reference, not a copy, so the inputs must live as long as the view paints, and a
    // change shows only after a repaint.
    explicit StripView(const CloudDirectorStrip::Inputs& inputs, QWidget* parent) : QWidget(parent), m_inputs(inputs)
    {
        setObjectName(QStringLiteral("directorCloudStrip"));
        setFixedHeight(140);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (m_inputs.beats.isEmpty()) {
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath frame;
            frame.addRoundedRect(QRectF(rect()), 10, 10);
            painter.fillPath(frame, QColor::fromRgbF(1, 1, 1, 0.04));
            painter.setFont(Typography::systemFont(12));
            painter.setPen(QColor::fromRgbF(1, 1, 1, 0.3));
            painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("No timecoded cuepoints"));
            return;
        }
        CloudDirectorStrip::paint(painter, size(), m_inputs);
    }

private:
    const CloudDirectorStrip::Inputs& m_inputs;
};

}  // namespace

// ---- Strip ----

std::optional<double> CloudDirectorStrip::origin(const Inputs& inputs)
{
    // The running position wins; without one the strip rests on the last reading received. With
    // neither there is no point to measure from, so markers() returns nothing and paint() draws
    // only the frame and the NOW line.
    if (inputs.position)
        return inputs.position;
    return inputs.lastLiveSeconds;
}

// Places each beat at the NOW line plus its distance from the origin in seconds times the scale,
// and gives it a style. The beats must be in ascending order of seconds, as the binary search for
// the next one relies on it. A marker's index refers to the same list, from which paint() fetches
// the beat.
QList<CloudDirectorStrip::Marker> CloudDirectorStrip::markers(const Inputs& inputs, double width)
{
    QList<Marker> built;
    const std::optional<double> o = origin(inputs);
    if (!o)
        return built;
    std::optional<double> next;
    if (inputs.position) {
        // upper_bound skips beats at exactly the position, so a beat reached this instant counts
        // as past. With beats at 10, 20 and 30 and the position at 20, next is 30.
        const auto after = std::upper_bound(inputs.beats.begin(), inputs.beats.end(), *o,
                                            [](double value, const CloudLiveTiming::TimedBeat& b) { return value < b.seconds; });
        if (after != inputs.beats.end())
            next = after->seconds;
    }
    const double now = nowX(width);
    const double k = scale(width);
    for (int i = 0; i < inputs.beats.size(); ++i) {
        const double t = inputs.beats[i].seconds;
        const double x = now + (t - *o) * k;
        // The margin of 100 exceeds half of the widest pill, 75, so a marker is dropped only when
        // none of it would show.
        if (x <= -100 || x >= width + 100)
            continue;
        // The order decides: stale overrides the rest, and next is tested before past. Comparing
        // the seconds exactly works because next was copied from this same list; beats that share
        // that time are all marked next.
        Style style = Style::future;
        if (inputs.stale)
            style = Style::stale;
        else if (next && t == *next)
            style = Style::next;
        else if (t <= *o)
            style = Style::past;
        built.append({i, x, style});
    }
    return built;
}

void CloudDirectorStrip::paint(QPainter& p, const QSizeF& size, const Inputs& inputs)
{
    const double w = size.width();
    const double h = size.height();
    const double now = nowX(w);
    const double k = scale(w);
    const double base = h - 20;
    const QColor accent = Palette::accentBlue();
    const QColor grey = kSecondaryText;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(0, 0, w, h), 10, 10);
    p.setClipPath(frame);
    p.fillPath(frame, QColor::fromRgbF(1, 1, 1, 0.035));
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.06), 1));
    p.drawPath(frame);

    if (const std::optional<double> o = origin(inputs)) {
        p.fillRect(QRectF(0, 0, now, h), withAlpha(accent, inputs.stale ? 0.03 : 0.07));
        const auto x = [&](double t) { return now + (t - *o) * k; };
        QFont label = Typography::monospacedFont(9);
        p.setFont(label);
        // Starting at a floored value makes every step a whole second: an origin of 100.4 walks
        // from 80 to 140. The ticks therefore slide with the origin while their labels stay on
        // whole seconds.
        for (double m = std::floor(*o - 20); m <= *o + 40; m += 1) {
            const double at = x(m);
            if (at < -60 || at > w + 60)
                continue;
            const long long s = std::llround(m);
            if (s % 5 == 0) {
                p.setPen(QPen(QColor::fromRgbF(1, 1, 1, inputs.stale ? 0.03 : 0.05), 1));
                p.drawLine(QPointF(at, 26), QPointF(at, base));
                p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.35), 1));
                p.drawLine(QPointF(at, base), QPointF(at, base - 9));
                const long long hours = s / 3600;
                // Whole minutes less those already counted as hours: 3725 seconds gives 1 hour, 62
                // - 60 = 2 minutes and 5 seconds, shown as 01:02:05.
                const long long minutes = s / 60 - hours * 60;
                const QString text = QString::asprintf("%02lld:%02lld:%02lld", hours, minutes, s % 60);
                p.setPen(QColor::fromRgbF(1, 1, 1, 0.45));
                p.drawText(QRectF(at - 40, base + 2, 80, 14), Qt::AlignHCenter | Qt::AlignVCenter, text);
            } else {
                p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.18), 1));
                p.drawLine(QPointF(at, base), QPointF(at, base - 4));
            }
        }
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12), 1));
        p.drawLine(QPointF(0, base), QPointF(w, base));

        const QFont pillFont = Typography::systemFont(11, Typography::Weight::Semibold);
        const QFont timeFont = Typography::monospacedFont(8);
        const QFontMetricsF metrics(pillFont);
        for (const Marker& marker : markers(inputs, w)) {
            const CloudLiveTiming::TimedBeat& beat = inputs.beats[marker.index];
            QColor text = Qt::black;
            QColor fill;
            QColor stem = accent;
            switch (marker.style) {
            case Style::stale:
                text = grey;
                fill = withAlpha(grey, 0.25);
                stem = grey;
                break;
            case Style::next:
                fill = accent;
                break;
            case Style::past:
                fill = withAlpha(Palette::green(), 0.85);
                stem = Palette::green();
                break;
            case Style::future:
                text = Qt::white;
                fill = QColor::fromRgbF(1, 1, 1, 0.187);
                break;
            }
            const double centreY = 0.42 * h;
            // The text may take 150 less 14 for the side insets and 13 for the symbol, which is
            // 123. The pill is as wide as its text plus those 27, so a short name makes a short
            // pill and a long one stops at 150.
            const QString name = metrics.elidedText(beat.label.isEmpty() ? QStringLiteral("\u2014") : beat.label,
                                                    Qt::ElideRight, 150 - 14 - 13);
            const double pillWidth = std::min(150.0, metrics.horizontalAdvance(name) + 13 + 14);
            const double pillHeight = metrics.height() + 6;
            const QRectF pill(marker.x - pillWidth / 2, centreY - pillHeight / 2 - 6, pillWidth, pillHeight);
            QPainterPath capsule;
            capsule.addRoundedRect(pill, pillHeight / 2, pillHeight / 2);
            p.fillPath(capsule, fill);
            if (marker.style == Style::next) {
                p.setPen(QPen(withAlpha(accent, 0.6), 1.5));
                p.drawPath(capsule);
            }
            SymbolIcon::paint(p, QRectF(pill.left() + 7, pill.center().y() - 4.5, 9, 9),
                              beat.isCuepoint ? QStringLiteral("megaphone.fill") : QStringLiteral("lightbulb.fill"), text);
            p.setFont(pillFont);
            p.setPen(text);
            p.drawText(pill.adjusted(7 + 13, 0, -7, 0), Qt::AlignLeft | Qt::AlignVCenter, name);
            p.setFont(timeFont);
            p.setPen(QColor::fromRgbF(1, 1, 1, 0.35));
            p.drawText(QRectF(marker.x - 40, pill.bottom() + 2, 80, 10), Qt::AlignHCenter | Qt::AlignTop,
                       formatSecondsHMS(beat.seconds));
            // The stem starts 14 under the line the pills are placed by and runs to the ruler: at
            // a height of 140 that line is at 58.8, so the stem begins at 72.8 and is 47.2 long.
            // In a strip too low for it the stem is left out.
            const double stemTop = centreY + 14;
            if (base - stemTop > 0)
                p.fillRect(QRectF(marker.x - 0.75, stemTop, 1.5, base - stemTop), withAlpha(stem, 0.4));
        }
    }

    const QColor line = inputs.stale ? grey : accent;
    // Drawn after the markers so that the line stays on top of the pills passing it. It ends 2
    // points above the ruler, since 2 + h - 24 is h - 22 and the ruler is at h - 20.
    p.fillRect(QRectF(now - 1.25, 2, 2.5, h - 24), line);
    QFont nowFont = Typography::systemFont(9, Typography::Weight::Heavy);
    const QFontMetricsF nowMetrics(nowFont);
    const QRectF pill(now - nowMetrics.horizontalAdvance(QStringLiteral("NOW")) / 2 - 6, 10 - nowMetrics.height() / 2 - 2,
                      nowMetrics.horizontalAdvance(QStringLiteral("NOW")) + 12, nowMetrics.height() + 4);
    QPainterPath nowPill;
    nowPill.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    p.fillPath(nowPill, line);
    p.setFont(nowFont);
    p.setPen(Qt::black);
    p.drawText(pill, Qt::AlignCenter, QStringLiteral("NOW"));
    p.restore();
}

// ---- Panel ----

DirectorCloudLivePanel::DirectorCloudLivePanel(AppState& state, TimecodeClock& clock, QWidget* parent)
    : QWidget(parent), m_state(&state), m_clock(&clock), m_now([] { return std::chrono::steady_clock::now(); })
{
    setObjectName(QStringLiteral("directorCloudLivePanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);

    auto* header = new QHBoxLayout;
    header->setSpacing(24);
    auto* lighting = new QVBoxLayout;
    lighting->setSpacing(2);
    auto* lightingTitle = new PlainLabel(QStringLiteral("LIGHTING CUE"), this);
    lightingTitle->setFont(Typography::monospacedFont(13, Typography::Weight::Bold));
    m_lighting = new PlainLabel(this);
    m_lighting->setFont(Typography::systemFont(72, Typography::Weight::Bold));
    m_lighting->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::accentBlue().name()));
    m_lightingName = new PlainLabel(this);
    m_lightingName->setFont(Typography::systemFont(26, Typography::Weight::Medium));
    lighting->addWidget(lightingTitle);
    lighting->addWidget(m_lighting);
    lighting->addWidget(m_lightingName);
    header->addLayout(lighting);
    header->addStretch(1);
    auto* timecode = new QVBoxLayout;
    timecode->setSpacing(2);
    m_status = new PlainLabel(this);
    m_status->setFont(Typography::monospacedFont(13, Typography::Weight::Bold));
    m_status->setAlignment(Qt::AlignRight);
    m_readout = new PlainLabel(this);
    m_readout->setFont(Typography::monospacedDigitFont(60, Typography::Weight::Semibold));
    m_readout->setAlignment(Qt::AlignRight);
    timecode->addWidget(m_status);
    timecode->addWidget(m_readout);
    header->addLayout(timecode);
    column->addLayout(header);

    m_strip = new StripView(m_stripInputs, this);
    column->addWidget(m_strip);

    m_band = new PlainLabel(this);
    m_band->setObjectName(QStringLiteral("directorCloudBand"));
    m_band->setFont(Typography::monospacedFont(30, Typography::Weight::Bold));
    m_band->setContentsMargins(24, 18, 24, 18);
    column->addWidget(m_band);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(16);
    m_nowCard = new PlainLabel(this);
    m_nextCard = new PlainLabel(this);
    for (PlainLabel* card : {m_nowCard, m_nextCard}) {
        card->setFont(Typography::monospacedFont(36, Typography::Weight::Bold));
        card->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        card->setContentsMargins(20, 20, 20, 20);
        card->setWordWrap(true);
        cards->addWidget(card, 1);
    }
    m_nowCard->setStyleSheet(QStringLiteral("background: rgba(52,199,89,18); border: 1px solid rgba(52,199,89,77); border-radius: 18px;"));
    m_nextCard->setStyleSheet(QStringLiteral("background: rgba(59,110,246,18); border: 1px solid rgba(59,110,246,77); border-radius: 18px;"));
    column->addLayout(cards, 1);

    connect(&clock, &TimecodeClock::currentLTCChanged, this, &DirectorCloudLivePanel::timecodeChanged);
    // Every display frame while shown.
    m_ticker = new Ticker(std::chrono::milliseconds(16), [this](std::chrono::nanoseconds) { redraw(); }, nullptr, this);
    m_ticker->attach(this);
    m_ticker->start();
    redraw();
}

void DirectorCloudLivePanel::setBeats(const QList<CloudLiveTiming::Beat>& beats)
{
    m_timed = CloudLiveTiming::timedBeats(beats);
    redraw();
}

void DirectorCloudLivePanel::timecodeChanged(const QString& text)
{
    if (!m_state)
        return;
    // Text that does not parse leaves the previous reading in place, so the strip can stay where
    // timecode stopped. The time stamp comes from m_now, the same clock redraw() passes to the
    // frame, so the two can be compared.
    if (const std::optional<double> seconds = CloudLiveTiming::liveSeconds(text, m_state->detectedFps()))
        m_lastLive = CloudLiveTiming::LastLive{*seconds, m_now()};
}

void DirectorCloudLivePanel::redraw()
{
    if (!m_state || !m_clock)
        return;
    const QString reading = m_clock->currentLTC();
    const bool reads = CloudLiveTiming::liveSeconds(reading, m_state->detectedFps()).has_value();
    // The frame takes both the last good reading with its time and whether the clock's text parses
    // at this moment, because a stored reading alone does not tell whether timecode is still
    // coming in.
    m_frame = CloudLiveTiming::frame(m_timed, m_lastLive, reads, m_now());

    const std::optional<LXCue> cue = m_state->lightingCue();
    // %g drops needless zeros: cue 12 reads "LX 12" and cue 12.5 reads "LX 12.5".
    const QString lighting = cue ? QStringLiteral("LX ") + QString::asprintf("%g", cue->cueNumber) : QStringLiteral("\u2014");
    if (m_lighting->text() != lighting)
        m_lighting->setText(lighting);
    const QString name = cue ? cue->label : QString();
    if (m_lightingName->text() != name)
        m_lightingName->setText(name);
    m_lightingName->setVisible(!name.isEmpty());

    const LTCStatus status = m_state->ltcStatus();
    // Any status other than locked or weakSignal reads as no timecode. Each text has one colour,
    // so comparing the texts below is enough to keep the colour right.
    const auto [statusText, colour] = status == LTCStatus::locked ? std::pair{QStringLiteral("TIMECODE"), QColor::fromRgbF(0.2, 0.9, 0.2)}
        : status == LTCStatus::weakSignal ? std::pair{QStringLiteral("LTC WEAK"), QColor::fromRgbF(1.0, 0.8, 0.0)}
                                          : std::pair{QStringLiteral("NO LTC"), QColor::fromRgbF(0.95, 0.15, 0.15)};
    if (m_status->text() != statusText) {
        m_status->setText(statusText);
        m_status->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    }
    if (m_readout->text() != reading)
        m_readout->setText(reading);

    QString band;
    if (m_frame.next && m_frame.position) {
        // Held at zero so that the countdown cannot go negative. With the next beat at 100 and the
        // position at 97.5, 2.5 seconds remain, and bandFor() decides from that between GO and
        // STANDBY.
        const double remaining = std::max(0.0, m_frame.next->seconds - *m_frame.position);
        const bool go = CloudLiveTiming::bandFor(remaining) == CloudLiveTiming::Band::go;
        band = (go ? QStringLiteral("GO   ") : QStringLiteral("STANDBY   "))
            + (m_frame.next->label.isEmpty() ? QStringLiteral("\u2014") : m_frame.next->label) + QStringLiteral("   ")
            + CloudLiveTiming::countdownText(remaining);
    } else if (m_frame.preview) {
        // Timecode stopped: what comes after where it stopped, not counted down.
        band = QStringLiteral("PREVIEW   ") + (m_frame.preview->label.isEmpty() ? QStringLiteral("\u2014") : m_frame.preview->label)
            + QStringLiteral("   @ ") + formatSecondsHMS(m_frame.preview->seconds);
    } else {
        // Reached without a preview: a position here means that no beat follows it, while no
        // position means there is nothing to count from.
        band = m_frame.position ? QStringLiteral("No upcoming cue") : QStringLiteral("Waiting for timecode\u2026");
    }
    if (m_band->text() != band) {
        m_band->setText(band);
        // The preview is drawn quieter: secondary text on a faint band with a dashed outline.
        const bool preview = !(m_frame.next && m_frame.position) && m_frame.preview;
        // The sheet changes only together with the text. That suffices because the preview's text
        // opens with a word that no other band uses, so moving into or out of the preview changes
        // the text as well.
        m_band->setStyleSheet(preview ? QStringLiteral("color: rgba(255,255,255,140); background: rgba(255,255,255,13);"
                                                       " border: 1px dashed rgba(255,255,255,56); border-radius: 12px;")
                                      : QString());
    }

    // A missing beat shows the title over the given placeholder, an unnamed one a dash over its
    // time.
    const auto card = [](const QString& title, const std::optional<CloudLiveTiming::TimedBeat>& beat, const QString& none) {
        if (!beat)
            return title + QLatin1Char('\n') + none;
        return title + QLatin1Char('\n') + (beat->label.isEmpty() ? QStringLiteral("\u2014") : beat->label)
            + QStringLiteral("\n@ ") + formatSecondsHMS(beat->seconds);
    };
    const QString nowText = card(QStringLiteral("NOW"), m_frame.now, QStringLiteral("\u2014"));
    const QString nextText = card(QStringLiteral("NEXT"), m_frame.next, QStringLiteral("End"));
    if (m_nowCard->text() != nowText)
        m_nowCard->setText(nowText);
    if (m_nextCard->text() != nextText)
        m_nextCard->setText(nextText);
    const QString dim = m_frame.stale ? QStringLiteral("color: rgba(255,255,255,128);") : QString();
    for (PlainLabel* cardLabel : {m_nowCard, m_nextCard}) {
        // The dimming rule is removed before it is added again; otherwise the sheet would grow by
        // one copy on each stale frame. The text removed must match the one in dim character for
        // character. Comparing first avoids restyling a card whose look has not changed.
        QString sheet = cardLabel->styleSheet();
        sheet.remove(QStringLiteral("color: rgba(255,255,255,128);"));
        if (cardLabel->styleSheet() != sheet + dim)
            cardLabel->setStyleSheet(sheet + dim);
    }

    m_stripInputs.beats = m_timed;
    m_stripInputs.position = m_frame.position;
    m_stripInputs.lastLiveSeconds = m_lastLive ? std::optional<double>(m_lastLive->secs) : std::nullopt;
    m_stripInputs.stale = m_frame.stale;
    m_strip->update();
}

// This and the getters below return a label's text as the last redraw() left it, not a fresh look
// at the state.
QString DirectorCloudLivePanel::lightingText() const
{
    return m_lighting->text();
}

QString DirectorCloudLivePanel::statusText() const
{
    return m_status->text();
}

QString DirectorCloudLivePanel::bandText() const
{
    return m_band->text();
}

QString DirectorCloudLivePanel::nowCardText() const
{
    return m_nowCard->text();
}

QString DirectorCloudLivePanel::nextCardText() const
{
    return m_nextCard->text();
}

}  // namespace corvallet
