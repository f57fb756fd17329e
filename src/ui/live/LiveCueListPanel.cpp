/*
 * Keeps the cue panel region and its two tabs in step with two flags, open and docked. The setters
 * store a changed flag and call applyState, which sets the visibilities and runs layoutIn again
 * with the last area and inset. A click on a tab changes nothing here and just emits
 * visibilityRequested, so the receiver has to call setOpen for the panel to move. Until layoutIn
 * is given a non-empty area, it places nothing.
 */
#include "ui/live/LiveCueListPanel.h"

#include "ui/live/LiveCuePanelTab.h"
#include "ui/live/LiveStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

// The panel's 320-wide column: the content over a dark ground, with the
// divider on its leading edge while docked.
class LiveCueListPanel::Frame : public QWidget {
public:
    explicit Frame(QWidget* parent) : QWidget(parent)
    {
        setFixedWidth(LiveStyle::cuePanelWidth);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    void setDivider(bool on)
    {
        m_divider = on;
        // The content starts one pixel in, or it would cover the line painted in column 0.
        layout()->setContentsMargins(on ? 1 : 0, 0, 0, 0);
        update();
    }
    bool divider() const { return m_divider; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(22, 22, 24));
        if (m_divider) {
            QColor line(Qt::white);
            line.setAlphaF(0.10);
            p.fillRect(QRect(0, 0, 1, height()), line);
        }
    }

private:
    bool m_divider = false;
};

LiveCueListPanel::LiveCueListPanel(QWidget* host) : QObject(host), m_host(host)
{
    m_region = new QWidget(host);
    m_region->setObjectName(QStringLiteral("liveCuePanelRegion"));
    auto* row = new QHBoxLayout(m_region);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_hideTab = new LiveCuePanelTab(LiveCuePanelTab::Kind::hide, m_region);
    row->addWidget(m_hideTab, 0, Qt::AlignVCenter);
    m_frame = new Frame(m_region);
    row->addWidget(m_frame);

    m_showTab = new LiveCuePanelTab(LiveCuePanelTab::Kind::show, host);

    m_regionVisibility = new AnimatedVisibility(m_region, AnimatedVisibility::move(AnimatedVisibility::Edge::Trailing),
                                                LiveStyle::standardAnimation(), this);
    m_region->hide();
    connect(m_showTab, &QAbstractButton::clicked, this, [this] { emit visibilityRequested(true); });
    connect(m_hideTab, &QAbstractButton::clicked, this, [this] { emit visibilityRequested(false); });
    applyState();
}

LiveCueListPanel::~LiveCueListPanel() = default;

void LiveCueListPanel::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    applyState();
}

void LiveCueListPanel::setDocked(bool docked)
{
    if (docked == m_docked)
        return;
    m_docked = docked;
    applyState();
}

void LiveCueListPanel::setContent(QWidget* content)
{
    if (m_content == content)
        return;
    // The old content is released without a parent and not deleted, so it no longer dies with the
    // panel.
    if (m_content)
        m_content->setParent(nullptr);
    m_content = content;
    if (content) {
        m_frame->layout()->addWidget(content);
        // Changing its parent hides a widget, so it has to be shown again.
        content->show();
    }
}

void LiveCueListPanel::applyState()
{
    m_hideTab->setVisible(!m_docked);
    static_cast<Frame*>(m_frame)->setDivider(m_docked);
    m_showTab->setVisible(!m_open);
    // Docking changes the region's width, so the resting place is worked out before the visibility
    // change below can start a slide.
    layoutIn(m_area, m_inset);
    m_regionVisibility->setVisible(m_open);
    // layoutIn has just raised the show tab; an open region goes back on top of it.
    if (m_open)
        m_region->raise();
}

void LiveCueListPanel::layoutIn(const QRect& area, double floatingInset)
{
    m_area = area;
    m_inset = floatingInset;
    if (area.isEmpty())
        return;
    const int inset = static_cast<int>(std::lround(floatingInset));
    const int regionWidth = LiveStyle::cuePanelWidth + (m_docked ? 0 : LiveCuePanelTab::kWidth);
    // QRect::right() is left + width - 1, hence the + 1. With a 1280-wide area at x 0 and a
    // 320-wide frame, the docked region starts at 960; floating with an inset of 20, it is 354
    // wide and starts at 906.
    const QRect region(area.right() + 1 - inset - regionWidth, area.top(), regionWidth, area.height());
    m_region->resize(region.size());
    m_regionVisibility->setRestingPos(region.topLeft());
    // While hidden or animating, the region gets just a new resting position; a direct move would
    // cut across a running slide.
    if (!m_regionVisibility->isAnimating() && m_regionVisibility->isShown())
        m_region->move(region.topLeft());
    // The closed tab reaches 6 beyond the trailing edge when nothing moves it in.
    const QSize tab = m_showTab->size();
    m_showTab->move(area.right() + 1 - (inset - 6) - tab.width(), area.top() + (area.height() - tab.height()) / 2);
    m_showTab->raise();
}

QList<ShowBibleEntry> LiveCueListPanel::bibleEntriesAt(const QList<ShowBibleEntry>& bible, double time)
{
    QList<ShowBibleEntry> found;
    // Entries without a cue number are skipped, and several may match: for time 12, a cue at
    // 12.0005 is found and one at 12.002 is not.
    for (const ShowBibleEntry& entry : bible)
        if (entry.cueNumber && std::abs(*entry.cueNumber - time) <= 0.001)
            found.append(entry);
    return found;
}

}  // namespace corvallet
