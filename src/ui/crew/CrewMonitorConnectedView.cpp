/*
 * Shows a joined show's live state as a column of labels. Each text function derives one string
 * afresh from the session store, and refresh copies all of them into the labels, so the view keeps
 * no texts of its own that could fall behind. The store's change signals reach refresh through the
 * coalescer, while a ticker calls it every 100 ms for what changes with time alone. The
 * constructor creates the labels first, as refresh uses them without null checks.
 */
#include "CrewMonitorConnectedView.h"
#include "ui/kit/PlainLabel.h"

#include "shared-client/session/SessionStore.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

namespace {

QLabel* crewConnectedLabel(QWidget* parent, int pixelSize, bool bold = false)
{
    auto* label = new PlainLabel(parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void crewConnectedColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

}  // namespace

// wallEpoch must hold a callable: timecodeText calls it untested, and the refresh at the end of
// the constructor already gets there.
CrewMonitorConnectedView::CrewMonitorConnectedView(CorvalletKit::SessionStore& session, Scheduler& scheduler,
                                                   std::function<double()> wallEpoch, QWidget* parent)
    : QWidget(parent), m_session(session), m_scheduler(scheduler), m_wallEpoch(std::move(wallEpoch))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);

    auto* top = new QHBoxLayout;
    m_headline = crewConnectedLabel(this, 22, true);
    top->addWidget(m_headline, 1);
    m_leave = new QPushButton(QStringLiteral("Leave Show"), this);
    top->addWidget(m_leave);
    layout->addLayout(top);

    m_status = crewConnectedLabel(this, 13);
    crewConnectedColour(m_status, Palette::white62());
    layout->addWidget(m_status);
    m_stale = crewConnectedLabel(this, 13, true);
    m_stale->setText(QStringLiteral("No data from the host computer"));
    crewConnectedColour(m_stale, Palette::orange());
    layout->addWidget(m_stale);

    m_timecode = crewConnectedLabel(this, 40, true);
    // This replaces the whole font set by crewConnectedLabel, so the size here is 40 points, not
    // 40 pixels. Digits of equal width keep the line still as the timecode runs.
    m_timecode->setFont(QFont(Typography::monospacedFamilyName(), 40, QFont::Bold));
    layout->addWidget(m_timecode);
    m_cue = crewConnectedLabel(this, 17);
    layout->addWidget(m_cue);
    m_message = crewConnectedLabel(this, 17, true);
    m_message->setWordWrap(true);
    layout->addWidget(m_message);
    m_latency = crewConnectedLabel(this, 12);
    crewConnectedColour(m_latency, Palette::white62());
    layout->addWidget(m_latency);
    m_pending = crewConnectedLabel(this, 12);
    layout->addWidget(m_pending);
    layout->addStretch(1);

    // Only passes the request on; the session is not touched here.
    connect(m_leave, &QPushButton::clicked, this, &CrewMonitorConnectedView::leaveRequested);

    m_coalescer = new RefreshCoalescer([this] { refresh(); }, this);
    m_coalescer->watch(&m_session, &CorvalletKit::SessionStore::stateChanged);
    m_coalescer->watch(&m_session, &CorvalletKit::SessionStore::endpointChanged);
    m_coalescer->watch(&m_session, &CorvalletKit::SessionStore::statusChanged);
    m_coalescer->watch(&m_session, &CorvalletKit::SessionStore::tickerChanged);
    m_coalescer->watch(&m_session, &CorvalletKit::SessionStore::latencyChanged);
    m_coalescer->watch(&m_session, &CorvalletKit::SessionStore::pendingNoteCountChanged);
    // The timecode runs on between state documents; staleness comes with time.
    m_ticker = new Ticker(std::chrono::milliseconds(100), [this](std::chrono::nanoseconds) { refresh(); }, &m_scheduler, this);
    m_ticker->attach(this);
    // Fills the labels before the first signal or tick and hides the cue, message and warning
    // lines that do not apply.
    refresh();
}

CrewMonitorConnectedView::~CrewMonitorConnectedView() = default;

QString CrewMonitorConnectedView::headline() const
{
    if (!m_session.state().showName.isEmpty())
        return m_session.state().showName;
    if (m_session.endpoint())
        return m_session.endpoint()->displayName();
    return QStringLiteral("Show");
}

QString CrewMonitorConnectedView::statusText() const
{
    QString text = CorvalletKit::connectionStatusText(m_session.status());
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text + QStringLiteral(" \u00b7 ") + m_session.transportDescription();
}

QString CrewMonitorConnectedView::timecodeText() const
{
    return m_session.ticker().currentText(m_wallEpoch());
}

bool CrewMonitorConnectedView::timecodeIsLive() const
{
    return m_session.status() == CorvalletKit::ConnectionStatus::connected;
}

QString CrewMonitorConnectedView::cueText() const
{
    const CorvalletKit::LightingCueParts parts = CorvalletKit::lightingCueParts(m_session.state().lightingCue);
    // The number decides: without one the cue line is empty and refresh hides it, even if a name
    // came along. Number 12 with the name Blackout gives "LX 12 · Blackout", without a name "LX
    // 12".
    if (parts.number.isEmpty())
        return QString();
    return parts.name.isEmpty() ? QStringLiteral("LX ") + parts.number
                                : QStringLiteral("LX ") + parts.number + QStringLiteral(" \u00b7 ") + parts.name;
}

QString CrewMonitorConnectedView::latencyText() const
{
    const std::optional<double> latency = m_session.latencySeconds();
    if (!latency)
        return QString();
    // Turns seconds into whole milliseconds: 0.0234 becomes 23.4 and is shown as "Latency 23 ms".
    // An unknown latency gives no text, while a measured 0 gives "Latency 0 ms".
    return QStringLiteral("Latency ") + QString::number(std::lround(*latency * 1000.0)) + QStringLiteral(" ms");
}

QString CrewMonitorConnectedView::messageText() const
{
    // The time comes from the scheduler's clock, as for the stale check; the wall clock serves the
    // timecode alone.
    return m_session.displayedOperatorMessage(m_scheduler.clock().now()).text;
}

QString CrewMonitorConnectedView::pendingText() const
{
    const int count = m_session.pendingNoteCount();
    if (count == 0)
        return QString();
    return count == 1 ? QStringLiteral("1 note waiting to be sent") : QStringLiteral("%1 notes waiting to be sent").arg(count);
}

bool CrewMonitorConnectedView::showsStaleWarning() const
{
    // Without an endpoint there is no host that could have gone silent, so the warning stays
    // hidden.
    return m_session.endpoint().has_value() && m_session.isStale(m_scheduler.clock().now());
}

void CrewMonitorConnectedView::refresh()
{
    m_headline->setText(headline());
    m_status->setText(statusText());
    m_timecode->setText(timecodeText());
    // Without a connection the timecode stays on show but turns from green to the colour of the
    // status line.
    crewConnectedColour(m_timecode, timecodeIsLive() ? Palette::green() : Palette::white62());
    m_cue->setText(cueText());
    // Reads back the text set just above, so setText has to come first. A hidden label takes no
    // room in the column.
    m_cue->setVisible(!m_cue->text().isEmpty());
    m_latency->setText(latencyText());
    m_message->setText(messageText());
    m_message->setVisible(!m_message->text().isEmpty());
    m_pending->setText(pendingText());
    m_stale->setVisible(showsStaleWarning());
}

}  // namespace corvallet
