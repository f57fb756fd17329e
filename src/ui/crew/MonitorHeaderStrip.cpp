/*
 * Shows the session store's state as a header of labels, with the stage message as a row of its
 * own. The text and colour methods mostly compute their answer from the store at the moment of the
 * call, and refresh() copies those answers into the labels. What depends on the time is set in
 * tick(), which refresh() calls last, so the clocks also move between two store changes. Wall time
 * drives the timecode, the cue age and the phase clock, while staleness is measured on the
 * monotonic clock. An empty text generally means that its label is hidden.
 */
#include "ui/crew/MonitorHeaderStrip.h"

#include "shared-client/session/SessionStore.h"
#include "ui/crew/MonitorStyle.h"
#include "ui/crew/MonitorTexts.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvallet {

namespace {

using W = Typography::Weight;
using S = Typography::TextStyle;

// Works on its own copy, so the palette colour passed in stays opaque. `alpha` runs from 0 to 1:
// 0.25 gives a tint of one quarter strength.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

}  // namespace

StageMessageRow::StageMessageRow(CorvalletKit::SessionStore& session, QWidget* parent)
    : QWidget(parent), m_session(session)
{
    setObjectName(QStringLiteral("stageMessageRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(monitor::label(this, Typography::systemFont(11), Palette::secondary(), QStringLiteral("\u2709")));
    row->addWidget(monitor::label(this, Typography::systemFont(9, W::Bold), Palette::secondary(),
                                  QStringLiteral("ON STAGE DISPLAY")));
    m_message = monitor::label(this, Typography::font(S::Caption, W::Bold), Palette::primary());
    m_message->setObjectName(QStringLiteral("stageMessage"));
    row->addWidget(m_message);
    row->addStretch(1);
    refresh();
}

// isHidden() looks at the row's own flag, not at its parents, so the message is reported even
// while the window itself is not on screen.
QString StageMessageRow::messageText() const
{
    // What the row shows: nothing while it is hidden.
    return isHidden() ? QString() : m_message->text();
}

// The colour of the last message shown. It is kept when the message is cleared and is an invalid
// QColor before the first one.
QColor StageMessageRow::pillColour() const
{
    return m_pill;
}

void StageMessageRow::refresh()
{
    const CorvalletKit::ServerState& state = m_session.state();
    // With no message the row only hides. The old text and colour stay in place behind it, which
    // is why messageText() checks for hidden first.
    setVisible(!state.operatorMessage.isEmpty());
    if (state.operatorMessage.isEmpty())
        return;
    m_message->setText(state.operatorMessage);
    m_pill = monitor::hostColor(state.operatorMessageColor).value_or(Palette::orange());
    // Only the capsule gets the 30 % tint; m_pill keeps the colour without it, for pillColour().
    monitor::setCapsule(m_message, withAlpha(m_pill, 0.30), 8, 3);
}

// The closing refresh() already asks `wallEpoch` for the time, and `monotonicNow` too when the
// session is connected, so both must be callable when they are passed in.
MonitorHeaderStrip::MonitorHeaderStrip(CorvalletKit::SessionStore& session, std::function<double()> wallEpoch,
                                       std::function<std::chrono::nanoseconds()> monotonicNow, QWidget* parent)
    : QWidget(parent), m_session(session), m_wallEpoch(std::move(wallEpoch)), m_monotonicNow(std::move(monotonicNow))
{
    setObjectName(QStringLiteral("monitorHeader"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(6);

    auto* status = new QHBoxLayout;
    status->setSpacing(12);
    m_dot = monitor::label(this, Typography::systemFont(10), Palette::red(), QStringLiteral("\u25CF"));
    status->addWidget(m_dot);
    m_title = monitor::label(this, Typography::font(S::Headline), Palette::primary());
    m_title->setObjectName(QStringLiteral("monitorTitle"));
    status->addWidget(m_title);
    m_badge = monitor::label(this, Typography::monospacedFont(10, W::Bold), Palette::primary());
    monitor::setCapsule(m_badge, withAlpha(Palette::primary(), 0.08), 7, 2);
    status->addWidget(m_badge);
    m_recSymbol = monitor::label(this, Typography::font(S::Caption, W::Bold), Palette::red());
    m_recSymbol->setPixmap(
        SymbolIcon::pixmap(QStringLiteral("record.circle.fill"), 12, Palette::red(), devicePixelRatioF()));
    status->addWidget(m_recSymbol);
    m_rec = monitor::label(this, Typography::font(S::Caption, W::Bold), Palette::red(), QStringLiteral("REC"));
    status->addWidget(m_rec);
    status->addStretch(1);
    m_transport = monitor::label(this, Typography::systemFont(8, W::Heavy), Palette::primary());
    status->addWidget(m_transport);
    m_latency = monitor::label(this, Typography::monospacedDigitFont(10), Palette::secondary());
    status->addWidget(m_latency);
    column->addLayout(status);

    auto* cues = new QHBoxLayout;
    cues->setSpacing(14);
    m_cue = monitor::label(this, Typography::systemFont(44, W::Bold), Palette::accentBlue());
    m_cue->setObjectName(QStringLiteral("monitorCue"));
    cues->addWidget(m_cue, 0, Qt::AlignBottom);
    auto* cueColumn = new QVBoxLayout;
    cueColumn->setSpacing(0);
    m_cueLabel = monitor::label(this, Typography::font(S::Callout), Palette::primary());
    m_sinceCue = monitor::label(this, Typography::monospacedDigitFont(10), Palette::secondary());
    // The stretch on top pushes both labels down, level with the bottom of the large cue number.
    cueColumn->addStretch(1);
    cueColumn->addWidget(m_cueLabel);
    cueColumn->addWidget(m_sinceCue);
    cues->addLayout(cueColumn);
    // The "MEDIA" caption and the cue share one widget, so hiding it removes both together.
    m_media = new QWidget(this);
    auto* mediaColumn = new QVBoxLayout(m_media);
    mediaColumn->setContentsMargins(0, 0, 0, 0);
    mediaColumn->setSpacing(0);
    mediaColumn->addStretch(1);
    mediaColumn->addWidget(monitor::label(m_media, Typography::systemFont(8, W::Bold), Palette::secondary(),
                                          QStringLiteral("MEDIA")));
    m_mediaCue = monitor::label(m_media, Typography::font(S::Callout, W::Semibold), Palette::purple());
    mediaColumn->addWidget(m_mediaCue);
    cues->addWidget(m_media);
    cues->addStretch(1);
    auto* clocks = new QVBoxLayout;
    clocks->setSpacing(3);
    m_timecode = monitor::label(this, Typography::monospacedFont(22, W::Semibold), Palette::secondary());
    m_timecode->setObjectName(QStringLiteral("monitorTimecode"));
    m_timecode->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Fixed width: the running digits never move the row.
    m_timecode->setMinimumWidth(QFontMetrics(m_timecode->font()).horizontalAdvance(QStringLiteral("00:00:00:00")) + 4);
    clocks->addWidget(m_timecode, 0, Qt::AlignRight);
    // One widget holds the phase label and its clock, so tick() can show or hide the pair with one
    // call.
    m_phase = new QWidget(this);
    auto* phaseRow = new QHBoxLayout(m_phase);
    phaseRow->setContentsMargins(0, 0, 0, 0);
    phaseRow->setSpacing(6);
    m_phaseLabel = monitor::label(m_phase, Typography::systemFont(10, W::Bold), Palette::secondary());
    m_phaseClock = monitor::label(m_phase, Typography::monospacedFont(16, W::Semibold), Palette::primary());
    phaseRow->addWidget(m_phaseLabel);
    phaseRow->addWidget(m_phaseClock);
    clocks->addWidget(m_phase, 0, Qt::AlignRight);
    cues->addLayout(clocks);
    column->addLayout(cues);

    m_stage = new StageMessageRow(m_session, this);
    column->addWidget(m_stage);

    // Stays empty here; refreshViewers() fills it and takes the empty row as the sign that nothing
    // has been built yet.
    m_viewers = new QWidget(this);
    m_viewerRow = new QHBoxLayout(m_viewers);
    m_viewerRow->setContentsMargins(0, 0, 0, 0);
    m_viewerRow->setSpacing(6);
    column->addWidget(m_viewers);

    m_busyHost = monitor::label(this, Typography::font(S::Caption), Palette::secondary());
    m_busyHost->setObjectName(QStringLiteral("monitorHostBusy"));
    m_busyHost->setAlignment(Qt::AlignCenter);
    column->addWidget(m_busyHost);

    m_stale = monitor::label(this, Typography::font(S::Caption, W::Bold), Palette::primary(),
                             QStringLiteral("\u26A0 No data from the host computer"));
    m_stale->setObjectName(QStringLiteral("monitorStale"));
    m_stale->setAlignment(Qt::AlignCenter);
    monitor::setCapsule(m_stale, withAlpha(Palette::orange(), 0.25), 0, 4, 6);
    column->addWidget(m_stale);
    // Must come last, since it writes to all the labels made above.
    refresh();
}

// The show's own name wins, then the endpoint's display name, and "Show" when there is neither.
QString MonitorHeaderStrip::titleText() const
{
    if (!m_session.state().showName.isEmpty())
        return m_session.state().showName;
    if (!m_session.endpoint())
        return QStringLiteral("Show");
    return m_session.endpoint()->displayName();
}

QString MonitorHeaderStrip::badgeText() const
{
    return monitor::sessionBadge(m_session.state());
}

// Empty exactly when there is no endpoint. refresh() relies on this before it reads the endpoint
// for the capsule's colour.
QString MonitorHeaderStrip::transportText() const
{
    if (!m_session.endpoint())
        return QString();
    return m_session.endpoint()->isCloud() ? QStringLiteral("CLOUD") : QStringLiteral("LAN");
}

QString MonitorHeaderStrip::latencyText() const
{
    const std::optional<double> latency = m_session.latencySeconds();
    return latency ? monitor::latencyText(*latency) : QString();
}

QString MonitorHeaderStrip::cueText() const
{
    return monitor::cueNumber(m_session.state().lightingCue);
}

QString MonitorHeaderStrip::cueLabelText() const
{
    return monitor::cueLabel(m_session.state().lightingCue);
}

QString MonitorHeaderStrip::sinceCueText() const
{
    // A missing time, or one at or below 1'000'000'000, gives no text: 0 is dropped, while
    // 1'700'000'000 is compared with the wall time.
    const std::optional<double> changed = m_session.state().lightingCueChangedAt;
    if (!changed || *changed <= 1'000'000'000)
        return QString();
    return monitor::sinceCueText(*changed, m_wallEpoch());
}

QString MonitorHeaderStrip::mediaText() const
{
    return m_session.state().mediaCue;
}

QString MonitorHeaderStrip::timecodeText() const
{
    // This ticker belongs to the session store, not to the view's 100 ms timer. It gets the
    // current wall time on each call, so the text can change without a new state from the host.
    return m_session.ticker().currentText(m_wallEpoch());
}

QString MonitorHeaderStrip::phaseLabelText() const
{
    const CorvalletKit::ServerState& state = m_session.state();
    if (!monitor::phaseHasClock(state.showStatePhase))
        return QString();
    // The "SHOW" fallback keeps the label from being empty in a phase that has a clock. tick()
    // hides the whole phase block on an empty label, so without it an unnamed phase would lose its
    // clock.
    return state.showStateLabel.isEmpty() ? QStringLiteral("SHOW") : state.showStateLabel;
}

QString MonitorHeaderStrip::phaseClockText() const
{
    const CorvalletKit::ServerState& state = m_session.state();
    if (!monitor::phaseHasClock(state.showStatePhase))
        return QString();
    return monitor::phaseClock(state, m_wallEpoch());
}

QColor MonitorHeaderStrip::phaseClockColour() const
{
    const CorvalletKit::ServerState& state = m_session.state();
    // The overrun is tested first so that red wins over the orange of an interval.
    if (monitor::intervalOverrun(state, m_wallEpoch()))
        return Palette::red();
    return state.showStatePhase == QLatin1String("interval") ? Palette::orange() : Palette::primary();
}

QStringList MonitorHeaderStrip::viewerPills() const
{
    QStringList names;
    for (const CorvalletKit::PresenceEntry& entry : m_session.state().presence) {
        // The limit of 10 must match the one in viewerOverflow(). With 12 people present the row
        // shows 10 names and "+2"; with exactly 10 there is no overflow text.
        if (names.size() == 10)
            break;
        names.append(entry.name);
    }
    return names;
}

QString MonitorHeaderStrip::viewerOverflow() const
{
    const qsizetype count = m_session.state().presence.size();
    return count > 10 ? QStringLiteral("+%1").arg(count - 10) : QString();
}

QString MonitorHeaderStrip::busyHostText() const
{
    // Reads the label, not the store, so the answer is the one of the last refresh().
    return m_busyHost->isHidden() ? QString() : m_busyHost->text();
}

bool MonitorHeaderStrip::showsStaleBanner() const
{
    // Staleness counts only while connected; otherwise the red dot tells the crew. The store must
    // be asked with the monotonic time, not with m_wallEpoch.
    return m_session.status() == CorvalletKit::ConnectionStatus::connected && m_session.isStale(m_monotonicNow());
}

bool MonitorHeaderStrip::showsRecording() const
{
    return m_session.state().isRecording;
}

void MonitorHeaderStrip::refresh()
{
    const bool connected = m_session.status() == CorvalletKit::ConnectionStatus::connected;
    monitor::setColour(m_dot, connected ? Palette::green() : Palette::red());
    m_title->setText(titleText());
    const QString badge = badgeText();
    m_badge->setText(badge);
    m_badge->setVisible(!badge.isEmpty());
    m_rec->setVisible(showsRecording());
    m_recSymbol->setVisible(showsRecording());
    const QString transport = transportText();
    m_transport->setText(transport);
    m_transport->setVisible(!transport.isEmpty());
    // A non-empty transport text means that an endpoint exists, so it can be dereferenced here.
    if (!transport.isEmpty())
        monitor::setCapsule(m_transport, withAlpha(m_session.endpoint()->isCloud() ? Palette::blue() : Palette::green(), 0.25),
                            5, 2);
    const QString latency = latencyText();
    m_latency->setText(latency);
    m_latency->setVisible(!latency.isEmpty());
    m_cue->setText(cueText());
    const QString label = cueLabelText();
    m_cueLabel->setText(label);
    m_cueLabel->setVisible(!label.isEmpty());
    m_mediaCue->setText(mediaText());
    m_media->setVisible(!mediaText().isEmpty());
    monitor::setColour(m_timecode, connected ? Palette::green() : Palette::secondary());
    // The stage row watches no signals itself and is redrawn only through this call.
    m_stage->refresh();
    refreshViewers();
    // A host that takes no PIN from this station now says so first.
    const QString busy = m_session.hostRefusal().isEmpty() ? monitor::busyHostText(m_session.state()) : m_session.hostRefusal();
    m_busyHost->setText(busy);
    m_busyHost->setVisible(!busy.isEmpty());
    // Brings the clocks and the stale banner in line with the new state at once, without waiting
    // for the next tick.
    tick();
}

// Runs ten times a second, so work that depends only on the store's state, such as building the
// viewer pills, belongs in refresh().
void MonitorHeaderStrip::tick()
{
    m_timecode->setText(timecodeText());
    const QString since = sinceCueText();
    m_sinceCue->setText(since);
    m_sinceCue->setVisible(!since.isEmpty());
    const QString phaseLabel = phaseLabelText();
    m_phase->setVisible(!phaseLabel.isEmpty());
    // In a phase without a clock the hidden labels keep their old text; they are written again
    // before they are next of use.
    if (!phaseLabel.isEmpty()) {
        m_phaseLabel->setText(phaseLabel);
        const bool interval = m_session.state().showStatePhase == QLatin1String("interval");
        monitor::setColour(m_phaseLabel, interval ? Palette::orange() : Palette::secondary());
        m_phaseClock->setText(phaseClockText());
        const QColor colour = phaseClockColour();
        // The clock is recoloured only on a change. m_phaseColour starts as an invalid colour, so
        // the first pass always sets it.
        if (colour != m_phaseColour) {
            m_phaseColour = colour;
            monitor::setColour(m_phaseClock, colour);
        }
    }
    m_stale->setVisible(showsStaleBanner());
}

// The pills are made again only when the names change.
void MonitorHeaderStrip::refreshViewers()
{
    const QStringList names = viewerPills();
    const QString overflow = viewerOverflow();
    m_viewers->setVisible(!m_session.state().presence.isEmpty());
    // The names alone are not enough. If an eleventh viewer is joined by a twelfth, the ten names
    // stay the same but "+1" must become "+2". The count check forces the first build, when an
    // empty name list would equal the empty m_viewerNames.
    if (names == m_viewerNames && m_viewerRow->count() > 0
        && m_viewers->property("overflow").toString() == overflow)
        return;
    m_viewerNames = names;
    // The overflow text last drawn is kept as a property on the widget, for the comparison above.
    m_viewers->setProperty("overflow", overflow);
    // takeAt() hands the item over to the caller, and deleting the item does not delete its
    // widget, so both are disposed of here. The old pill is hidden at once because deleteLater()
    // acts only later, and it would otherwise be drawn along with the new ones. The stretch item
    // has no widget.
    while (QLayoutItem* item = m_viewerRow->takeAt(0)) {
        if (QWidget* gone = item->widget()) {
            gone->hide();
            gone->deleteLater();
        }
        delete item;
    }
    QLabel* viewersSymbol = monitor::label(m_viewers, Typography::systemFont(10), Palette::secondary());
    viewersSymbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("person.2"), 12, Palette::secondary(), devicePixelRatioF()));
    m_viewerRow->addWidget(viewersSymbol);
    for (const QString& name : names) {
        QLabel* pill = monitor::label(m_viewers, Typography::systemFont(10, W::Semibold), Palette::primary(), name);
        monitor::setCapsule(pill, withAlpha(Palette::accentBlue(), 0.15), 7, 2);
        m_viewerRow->addWidget(pill);
    }
    if (!overflow.isEmpty())
        m_viewerRow->addWidget(monitor::label(m_viewers, Typography::systemFont(10), Palette::secondary(), overflow));
    // Takes up the spare width so that the pills stay together on the left. It is removed with the
    // other items at the next rebuild, so it has to be added each time.
    m_viewerRow->addStretch(1);
}

}  // namespace corvallet
