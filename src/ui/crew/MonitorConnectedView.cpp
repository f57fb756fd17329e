/*
 * Builds the joined-show screen as two pages in one layout, of which one is visible, and moves a
 * single toolbar between them. Changes in the session store go through the coalescer to refresh(),
 * which redraws the header or the rail, whichever the current mode shows. The ticker runs beside
 * that and moves the header's clocks every 100 ms. The notes and chat columns get the stores when
 * they are built and are not refreshed from here.
 */
#include "ui/crew/MonitorConnectedView.h"

#include "shared-client/ChatStore.h"
#include "shared-client/session/SessionStore.h"
#include "ui/crew/MonitorChatColumn.h"
#include "ui/crew/MonitorHeaderStrip.h"
#include "ui/crew/MonitorNotesColumn.h"
#include "ui/crew/MonitorRailView.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/Ticker.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace corvallet {

// The session, chat and scheduler pointers are dereferenced without a check, so they must be set,
// and they must outlive the view.
MonitorConnectedView::MonitorConnectedView(Parts parts, bool compact, QWidget* parent)
    : QWidget(parent), m_session(*parts.session)
{
    setObjectName(QStringLiteral("monitorConnected"));
    Scheduler* scheduler = parts.scheduler;
    // Captures the scheduler pointer itself, because `parts` is gone once the constructor returns
    // while the header keeps calling this.
    auto monotonicNow = [scheduler] { return scheduler->clock().now(); };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The window's toolbar: the compact switch and Leave Show, in both modes.
    m_toolbar = new QWidget(this);
    auto* tools = new QHBoxLayout(m_toolbar);
    tools->setContentsMargins(8, 4, 8, 4);
    tools->setSpacing(8);
    m_compactButton = new QPushButton(m_toolbar);
    m_compactButton->setObjectName(QStringLiteral("monitorCompact"));
    m_compactButton->setFlat(true);
    m_leave = new QPushButton(QStringLiteral("Leave Show"), m_toolbar);
    m_leave->setObjectName(QStringLiteral("leaveShow"));
    tools->addWidget(m_compactButton);
    tools->addWidget(m_leave);
    // A click only emits the signal. The mode changes when the owner answers with setCompact().
    connect(m_compactButton, &QPushButton::clicked, this, &MonitorConnectedView::compactToggled);
    connect(m_leave, &QPushButton::clicked, this, &MonitorConnectedView::leaveRequested);

    // Only the page of the mode shows (and counts for the window's minimum size).
    auto* full = new QWidget(this);
    m_fullPage = full;
    outer->addWidget(full);
    m_fullColumn = new QVBoxLayout(full);
    m_fullColumn->setContentsMargins(0, 0, 0, 0);
    m_fullColumn->setSpacing(0);
    m_header = new MonitorHeaderStrip(m_session, parts.wallEpoch, monotonicNow, full);
    m_fullColumn->addWidget(m_header);
    auto* divider = new QFrame(full);
    divider->setFrameShape(QFrame::HLine);
    m_fullColumn->addWidget(divider);
    auto* split = new QSplitter(Qt::Horizontal, full);
    m_notes = new MonitorNotesColumn(m_session, split);
    m_chatColumn = new MonitorChatColumn(m_session, *parts.chat, parts.chatFontSize, parts.storeChatFontSize,
                                         parts.wallEpoch, split);
    split->addWidget(m_notes);
    split->addWidget(m_chatColumn);
    // Neither column can be dragged down to zero width.
    split->setChildrenCollapsible(false);
    m_fullColumn->addWidget(split, 1);

    auto* railPage = new QWidget(this);
    m_railPage = railPage;
    outer->addWidget(railPage);
    m_railRow = new QHBoxLayout(railPage);
    m_railRow->setContentsMargins(0, 0, 0, 0);
    m_railRow->setSpacing(0);
    m_rail = new MonitorRailView(m_session, *parts.chat, railPage);
    m_railRow->addWidget(m_rail, 1);

    m_coalescer = new RefreshCoalescer([this] { refresh(); }, this);
    m_coalescer->watch(&m_session, &CorvalletKit::SessionStore::stateChanged);
    m_coalescer->watch(&m_session, &CorvalletKit::SessionStore::endpointChanged);
    m_coalescer->watch(&m_session, &CorvalletKit::SessionStore::statusChanged);
    m_coalescer->watch(&m_session, &CorvalletKit::SessionStore::tickerChanged);
    m_coalescer->watch(&m_session, &CorvalletKit::SessionStore::latencyChanged);
    m_coalescer->watch(&m_session, &CorvalletKit::SessionStore::hostRefusalChanged);
    // The one clock of the screen: the timecode, the phase clock, the time
    // since the cue and the stale banner.
    m_ticker = new Ticker(std::chrono::milliseconds(100), [this](std::chrono::nanoseconds) { m_header->tick(); },
                          scheduler, this);
    m_ticker->attach(m_header);
    m_ticker->start();
    // Starts from the opposite mode so that setCompact() does not return early. With compact =
    // false, m_compact becomes true, the modes differ, and the call places the toolbar, hides the
    // rail page and does the first refresh.
    m_compact = !compact;
    setCompact(compact);
}

MonitorConnectedView::~MonitorConnectedView() = default;

void MonitorConnectedView::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    m_compactButton->setText(compact ? QStringLiteral("\u2195") : QStringLiteral("\u2196"));
    if (compact)
        m_compactButton->setToolTip(QStringLiteral("Full Monitor"));
    else
        m_compactButton->setToolTip(QStringLiteral("Compact view (always on top)"));
    // Adding the toolbar to a page's layout also makes it a child of that page, so it has to move
    // with the mode or it would vanish with the hidden page.
    if (compact) {
        m_fullColumn->removeWidget(m_toolbar);
        m_railRow->addWidget(m_toolbar);
    } else {
        m_railRow->removeWidget(m_toolbar);
        m_fullColumn->insertWidget(0, m_toolbar, 0, Qt::AlignRight);
    }
    // Qt hides a widget when its parent changes, so the toolbar must be shown again after the
    // move.
    m_toolbar->show();
    m_fullPage->setVisible(!compact);
    m_railPage->setVisible(compact);
    // The page now showing got no refresh while it was hidden, so it has to catch up here.
    refresh();
}

void MonitorConnectedView::refresh()
{
    if (m_compact)
        m_rail->refresh();
    else
        m_header->refresh();
}

}  // namespace corvallet
