/*
 * Keeps a status list in step with several live services by polling and by signals. The change
 * signals and a one-second timer all end in the same refresh, which takes a snapshot of plain
 * values, turns it into titled sections of rows and compares these with what was last drawn.
 * Labels are touched when that comparison finds a difference, and section and row widgets are kept
 * for reuse instead of being rebuilt. The services are held through QPointer, so one that is
 * destroyed first is skipped in the snapshot.
 */
#include "ui/diagnostics/ConnectionHealthView.h"

#include "cloudnotes/NotesCloudClient.h"
#include "notesserver/NotesServer.h"
#include "osc/OSCManager.h"
#include "shared-client/RealtimeHub.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// A filled 8 × 8 circle, green or red.
class StatusDot final : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }
    // Asks for a repaint when the state flips, so setting the same value on a redraw costs
    // nothing. A new dot is red until told otherwise.
    void setOn(bool on)
    {
        if (m_on != on) {
            m_on = on;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_on ? Palette::green() : Palette::red());
        painter.drawEllipse(rect());
    }

private:
    bool m_on = false;
};

}  // namespace

// The services must be alive here, as the signal connections are made through the references;
// later reads go through the QPointers. The stretch goes into the layout before any section and
// stays its last item, which keeps the list at the top and gives refresh() a fixed place to insert
// in front of.
ConnectionHealthView::ConnectionHealthView(NotesCloudClient& cloud, CorvalletLiveServer& liveServer,
                                           NotesServer& notesServer, Clocks clocks, QWidget* parent)
    : QWidget(parent), m_cloud(&cloud), m_liveServer(&liveServer), m_notesServer(&notesServer), m_clocks(std::move(clocks))
{
    setWindowTitle(windowTitleText());
    setMinimumSize(420, 380);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(20, 16, 20, 16);
    m_layout->setSpacing(6);
    m_layout->addStretch(1);

    // The signals can share one loop because these member pointers have the same type; one with
    // another signature needs its own connect.
    for (auto signal : {&NotesCloudClient::sessionCodeChanged, &NotesCloudClient::isOnlineChanged,
                        &NotesCloudClient::statusMessageChanged, &NotesCloudClient::enabledChanged})
        connect(&cloud, signal, this, &ConnectionHealthView::refresh);
    connect(&cloud.realtimeHub(), &CorvalletKit::RealtimeHub::connectedChanged, this, &ConnectionHealthView::refresh);
    connect(&liveServer, &CorvalletLiveServer::changed, this, &ConnectionHealthView::refresh);
    for (auto signal : {&NotesServer::enabledChanged, &NotesServer::portChanged, &NotesServer::isListeningChanged})
        connect(&notesServer, signal, this, &ConnectionHealthView::refresh);
    m_ticker = new QTimer(this);
    m_ticker->setInterval(1000);
    connect(m_ticker, &QTimer::timeout, this, &ConnectionHealthView::refresh);
    m_ticker->start();
    refresh();
}

ConnectionHealthView::~ConnectionHealthView() = default;

// Can be called again with another console or with null. The old one's connections to this view
// are cut first, or it would go on triggering redraws after being replaced. With null the snapshot
// carries no console part.
void ConnectionHealthView::setConsole(OSCManager* osc)
{
    if (m_console)
        disconnect(m_console, nullptr, this, nullptr);
    m_console = osc;
    if (osc) {
        for (auto signal : {&OSCManager::cueInputListeningChanged, &OSCManager::settingsChanged,
                            &OSCManager::lastMessagesChanged})
            connect(osc, signal, this, &ConnectionHealthView::refresh);
    }
    refresh();
}

// Reads the services afresh on each call and changes nothing. A service that is gone leaves its
// part of the snapshot at the defaults.
ConnectionHealthSnapshot ConnectionHealthView::snapshot() const
{
    ConnectionHealthSnapshot s;
    if (m_cloud) {
        s.showCode = m_cloud->sessionCode();
        s.cloudOnline = m_cloud->isOnline();
        s.status = m_cloud->statusMessage();
        // A time that was never stamped leaves the count unset instead of zero. Cloud traffic and
        // cue messages carry dates and are measured against the wall clock, 2500 ms giving 2.5 s;
        // the hub's event stamp is measured against the monotonic clock, and the two must not be
        // mixed.
        if (const auto at = m_cloud->lastActivityAt())
            s.secondsSinceCloudTraffic = double(at->msecsTo(m_clocks.wall())) / 1000.0;
        const CorvalletKit::RealtimeHub& hub = m_cloud->realtimeHub();
        s.socketConnected = hub.isConnected();
        if (const auto at = hub.lastEventAt())
            s.secondsSinceEvent = Clock::toSeconds(m_clocks.monotonic->now() - *at);
    }
    // The port a listener holds (the configured one unless that was 0),
    // else the configured one.
    if (m_liveServer) {
        const bool listening = m_liveServer->isListening();
        // The bound port is optional here, so both its presence and a nonzero value are checked.
        // Configured 0 and bound to 50123 gives 50123; not listening gives the configured number.
        const auto bound = m_liveServer->boundPort();
        s.stageDisplay = {m_liveServer->enabled(), listening,
                          listening && bound && *bound ? int(*bound) : m_liveServer->port()};
    }
    if (m_console) {
        ConnectionHealthSnapshot::Console console;
        console.input = {m_console->cueInputEnabled(), m_console->isCueInputListening(), int(m_console->cueInputPort())};
        if (const auto at = m_console->lastCueMessageTime())
            console.secondsSinceCue = double(at->msecsTo(m_clocks.wall())) / 1000.0;
        s.console = console;
    }
    if (m_notesServer) {
        const bool listening = m_notesServer->isListening();
        s.liveNotes = {m_notesServer->enabled(), listening,
                       listening && m_notesServer->boundPort() ? int(m_notesServer->boundPort()) : m_notesServer->port()};
    }
    return s;
}

// Built from the sections last drawn, not from a new snapshot, so it matches the labels even if a
// service has changed since.
QStringList ConnectionHealthView::shownLines() const
{
    QStringList lines;
    for (const ConnectionHealthSection& section : m_shown) {
        lines.append(section.title);
        for (const ConnectionHealthRow& row : section.rows) {
            QString line = row.label + QStringLiteral(": ") + row.value;
            if (row.indicator)
                line += *row.indicator ? QStringLiteral(" (green)") : QStringLiteral(" (red)");
            lines.append(line);
        }
    }
    return lines;
}

void ConnectionHealthView::refresh()
{
    const QList<ConnectionHealthSection> sections = connectionHealthSections(snapshot());
    // Most ticks that change no text end here, before any widget is touched. m_shown must be
    // replaced together with the labels, or a later change could be taken for already drawn.
    if (sections == m_shown)
        return;
    m_shown = sections;
    for (qsizetype i = 0; i < sections.size(); ++i) {
        if (std::size_t(i) >= m_sections.size()) {
            SectionWidgets made;
            made.title = new PlainLabel(this);
            made.title->setFont(Typography::font(Typography::TextStyle::Headline, Typography::Weight::Semibold));
            made.rowsLayout = new QVBoxLayout;
            made.rowsLayout->setSpacing(6);
            // With the stretch alone the count is 1, so the first section takes places 0 to 2 and
            // pushes the stretch to 3; the second then starts at 3.
            const int at = m_layout->count() - 1;  // before the stretch
            m_layout->insertWidget(at, made.title);
            m_layout->insertLayout(at + 1, made.rowsLayout);
            m_layout->insertSpacing(at + 2, 14);
            m_sections.push_back(made);
        }
        // Taken after the push_back above, which may move the vector's elements and would leave an
        // earlier reference dangling.
        SectionWidgets& shown = m_sections[std::size_t(i)];
        shown.title->setText(sections[i].title);
        const QList<ConnectionHealthRow>& rows = sections[i].rows;
        // Row widgets are added when a section needs more than it has had so far and are never
        // deleted here. Going from four rows to three hides the fourth, and it is filled again
        // when needed.
        while (shown.rows.size() < std::size_t(rows.size())) {
            RowWidgets made;
            made.row = new QWidget(this);
            auto* line = new QHBoxLayout(made.row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            made.label = new PlainLabel(made.row);
            made.dot = new StatusDot(made.row);
            made.value = new PlainLabel(made.row);
            for (QLabel* label : {made.label, made.value})
                label->setFont(Typography::font(Typography::TextStyle::Callout));
            QPalette dim = made.value->palette();
            dim.setColor(QPalette::WindowText, Palette::secondary());
            made.value->setPalette(dim);
            line->addWidget(made.label);
            line->addStretch(1);
            line->addWidget(made.dot, 0, Qt::AlignVCenter);
            line->addWidget(made.value);
            shown.rowsLayout->addWidget(made.row);
            shown.rows.push_back(made);
        }
        for (std::size_t r = 0; r < shown.rows.size(); ++r) {
            RowWidgets& widgets = shown.rows[r];
            const bool present = r < std::size_t(rows.size());
            widgets.row->setVisible(present);
            if (!present)
                continue;
            const ConnectionHealthRow& row = rows[qsizetype(r)];
            widgets.label->setText(row.label);
            widgets.value->setText(row.value);
            // A row without an indicator hides its dot, so the false passed below is not seen as
            // red.
            widgets.dot->setVisible(row.indicator.has_value());
            // The cast holds because the dot is created as a StatusDot above; the field is a plain
            // QWidget because that class is local to this file.
            static_cast<StatusDot*>(widgets.dot)->setOn(row.indicator.value_or(false));
        }
    }
}

}  // namespace corvallet
