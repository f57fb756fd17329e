#include "ui/mainwindow/ConnectivityStrip.h"
#include "ui/kit/HandBackOf.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "ui/kit/FadeIn.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Popover.h"
#include "ui/kit/RowOverflow.h"
#include "ui/kit/Ticker.h"
#include "ui/mainwindow/ConnectivityPipCell.h"
#include "ui/mainwindow/ToolbarIconButton.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

namespace corvallet {

ConnectivityStrip::ConnectivityStrip(DiskReadMaker disk, MirrorRead mirror, Scheduler* scheduler, QWidget* parent)
    : QWidget(parent),
      m_makeDiskRead(std::move(disk)),
      m_mirrorRead(std::move(mirror)),
      m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.Corvallet.statusbar.disk")))
{
    setObjectName(QStringLiteral("connectivityStrip"));
    setFixedHeight(24);
    m_pipRow = new QHBoxLayout(this);
    m_pipRow->setContentsMargins(0, 0, 0, 0);
    m_pipRow->setSpacing(1);  // room for the hairline between indicators
    m_pipRow->setSizeConstraint(QLayout::SetNoConstraint);
    m_overflow = new ToolbarIconButton(QStringLiteral("ellipsis"), QStringLiteral("More indicators"), this);
    m_overflow->setObjectName(QStringLiteral("connectivityOverflow"));
    m_overflow->setAccessibleName(QStringLiteral("More indicators"));
    m_pipRow->addWidget(m_overflow);
    m_away = new RowOverflow(m_overflow, QStringLiteral("connectivityOverflowPanel"), 1, this);
    m_ticker = std::make_unique<Ticker>(
        std::chrono::seconds(5),
        [this](std::chrono::nanoseconds) {
            refresh();
            refreshLinks();
        },
        scheduler);
    m_ticker->attach(this);
    m_ticker->start();
    refresh();
}

// Without a reading under way the queue is idle and ends at once. With one,
// the reading holds the last reference: the queue detaches from its own
// thread when the read returns, and the figures find the strip gone.
ConnectivityStrip::~ConnectivityStrip()
{
    m_alive.reset();
    m_queue.reset();
}

void ConnectivityStrip::refresh()
{
    // A hung disk does not pile readings up.
    if (m_makeDiskRead && !m_diskReading) {
        m_diskReading = true;
        DiskRead read = m_makeDiskRead();
        const QPointer<ConnectivityStrip> self(this);
        const std::weak_ptr<int> alive = m_alive;
        m_queue->async([self, back = handBackOf(*this), alive, read = std::move(read), queue = m_queue]() mutable {
            const DiskReading reading = read ? read() : DiskReading{};
            read = nullptr;
            back.post([self, alive, reading] {
                if (self && !alive.expired())
                    self->applyDisk(reading);
            });
            // Last, on this thread: a queue whose strip has gone ends here.
            queue.reset();
        });
    }
    if (m_mirrorRead && !m_mirrorReading) {
        m_mirrorReading = true;
        const QPointer<ConnectivityStrip> self(this);
        m_mirrorRead([self](std::optional<qint64> freeBytes) {
            if (self)
                self->applyMirror(freeBytes);
        });
    }
}

void ConnectivityStrip::applyDisk(const DiskReading& reading)
{
    m_diskReading = false;
    if (m_disk == reading)
        return;
    m_disk = reading;
    refreshLinks();
    emit figuresChanged();
}

void ConnectivityStrip::applyMirror(std::optional<qint64> freeBytes)
{
    m_mirrorReading = false;
    if (m_mirrorFreeBytes == freeBytes)
        return;
    m_mirrorFreeBytes = freeBytes;
    refreshLinks();
    emit figuresChanged();
}

void ConnectivityStrip::setLinks(LinkBuilder links)
{
    m_links = std::move(links);
    refreshLinks();
}

void ConnectivityStrip::refreshLinks()
{
    ConnectivityPips::Inputs inputs = m_links ? m_links() : ConnectivityPips::Inputs{};
    if (inputs.drive) {
        if (m_disk) {
            inputs.drive->freeBytes = m_disk->freeBytes;
            inputs.drive->unreadable = !m_disk->freeBytes;
            inputs.drive->secondsLeft = m_disk->secondsLeft;
        }
        inputs.drive->mirrorFreeBytes = m_mirrorFreeBytes;
    }
    const QList<ConnectivityPip> pips = m_links ? ConnectivityPips::build(inputs) : QList<ConnectivityPip>{};
    bool sameKinds = pips.size() == m_cells.size();
    for (qsizetype i = 0; sameKinds && i < pips.size(); ++i)
        sameKinds = m_cells[i]->pip().id == pips[i].id;
    if (sameKinds) {
        // The usual case: values and flags change in place. Words that grew
        // or shrank are fitted now, so the strip never reads an indicator
        // squeezed at its old width.
        bool resized = false;
        for (qsizetype i = 0; i < pips.size(); ++i) {
            const int before = m_cells[i]->sizeHint().width();
            m_cells[i]->setPip(pips[i]);
            resized = resized || m_cells[i]->sizeHint().width() != before;
        }
        if (resized)
            refit();
        return;
    }
    // Indicators that stay keep their cell (and its flash and pulse) and its
    // place until the fit moves it; new ones fade in where the fit puts
    // them; gone ones go.
    QList<ConnectivityPipCell*> old = m_cells;
    m_cells.clear();
    for (const ConnectivityPip& pip : pips) {
        const auto kept = std::find_if(old.begin(), old.end(), [&](ConnectivityPipCell* c) { return c->pip().id == pip.id; });
        ConnectivityPipCell* cell = nullptr;
        if (kept != old.end()) {
            cell = *kept;
            old.erase(kept);
            cell->setPip(pip);
        } else {
            cell = new ConnectivityPipCell(pip, this);
            cell->setCopied(m_copiedPipID == pip.id);
            connect(cell, &ConnectivityPipCell::copyRequested, this, [this, cell] { copyLink(cell->pip()); });
            fadeIn(*cell, Motion::easeInOut012());
        }
        m_cells.append(cell);
    }
    for (ConnectivityPipCell* cell : std::as_const(old)) {
        m_pipRow->removeWidget(cell);
        m_away->release(cell);
        delete cell;
    }
    updateGeometry();
    fitCells();
    update();
    emit figuresChanged();
}

void ConnectivityStrip::copyLink(const ConnectivityPip& pip)
{
    if (!pip.copyURL)
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(*pip.copyURL);
    }
    const bool running = m_copiedPipID == pip.id;
    m_copiedPipID = pip.id;
    for (ConnectivityPipCell* cell : std::as_const(m_cells))
        cell->setCopied(cell->pip().id == pip.id);
    refit();
    // Each copy has its own timer, which clears only its own pip; a copy of
    // the pip already showing "Copied!" leaves the first timer in charge.
    if (running)
        return;
    const QString id = pip.id;
    QTimer::singleShot(copiedFor, this, [this, id] {
        if (m_copiedPipID != id)
            return;
        m_copiedPipID.reset();
        if (ConnectivityPipCell* cell = pipCell(id)) {
            cell->setCopied(false);
            refit();
        }
    });
}

QList<ConnectivityPip> ConnectivityStrip::pips() const
{
    QList<ConnectivityPip> pips;
    for (const ConnectivityPipCell* cell : m_cells)
        pips.append(cell->pip());
    return pips;
}

ConnectivityPipCell* ConnectivityStrip::pipCell(const QString& id) const
{
    for (ConnectivityPipCell* cell : m_cells)
        if (cell->pip().id == id)
            return cell;
    return nullptr;
}

void ConnectivityStrip::paintEvent(QPaintEvent*)
{
    // A dark panel with a hairline outline, the indicators divided by
    // hairlines (none before the first).
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(panel, Palette::gray10());
    painter.setPen(QPen(Palette::white10(), 1));
    painter.drawPath(panel);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (qsizetype i = 1; i < m_inRow && i < m_cells.size(); ++i) {
        const int x = m_cells[i]->geometry().left() - 1;
        painter.drawLine(x, 5, x, height() - 6);
    }
}

Popover* ConnectivityStrip::overflowPanel() const
{
    return m_away->panel();
}

QList<ConnectivityPipCell*> ConnectivityStrip::overflowed() const
{
    return m_cells.mid(m_inRow);
}

QSize ConnectivityStrip::sizeHint() const
{
    int width = 0;
    for (const ConnectivityPipCell* cell : m_cells)
        width += cell->sizeHint().width() + m_pipRow->spacing();
    return {std::max(0, width - m_pipRow->spacing()), 24};
}

QSize ConnectivityStrip::minimumSizeHint() const
{
    if (m_cells.isEmpty())
        return {0, 24};
    // The first indicator whole, and the overflow when there is more.
    int width = m_cells.first()->sizeHint().width();
    if (m_cells.size() > 1)
        width += m_pipRow->spacing() + m_overflow->sizeHint().width();
    return {width, 24};
}

void ConnectivityStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitCells();
}

bool ConnectivityStrip::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // An indicator's words grew or shrank: the bar learns the strip's new
    // wish and gives it its width now, and what fits is judged again at that
    // width (not at the old one, where an indicator would leave for the
    // overflow only to come back once the bar laid out).
    if (event->type() == QEvent::LayoutRequest)
        refit();
    return handled;
}

void ConnectivityStrip::refit()
{
    updateGeometry();
    // The bar giving the strip another width fits it there (its resize);
    // only a strip left at its width is fitted here.
    const quint64 fitsBefore = m_fits;
    if (QWidget* bar = parentWidget(); bar && bar->layout())
        bar->layout()->activate();
    if (m_fits == fitsBefore)
        fitCells();
    m_pipRow->activate();
}

void ConnectivityStrip::fitCells()
{
    if (m_fitting)
        return;
    m_fitting = true;
    ++m_fits;
    const int spacing = m_pipRow->spacing();
    const int room = width();
    const int all = sizeHint().width();
    qsizetype keep = m_cells.size();
    if (all > room && m_cells.size() > 1) {
        // As many in order as fit beside the overflow; the first always.
        int used = m_overflow->sizeHint().width();
        keep = 0;
        for (const ConnectivityPipCell* cell : std::as_const(m_cells)) {
            const int wants = cell->sizeHint().width() + spacing;
            if (keep > 0 && used + wants > room)
                break;
            used += wants;
            ++keep;
        }
    }
    // Only what changes place moves (a move asks for a layout, which fits
    // again and finds nothing to move), so an open overflow keeps still.
    bool moved = false;
    for (qsizetype i = keep; i < m_cells.size(); ++i) {
        if (m_pipRow->indexOf(m_cells[i]) >= 0) {
            m_pipRow->removeWidget(m_cells[i]);
            moved = true;
        }
    }
    for (qsizetype i = 0; i < keep; ++i) {
        ConnectivityPipCell* cell = m_cells[i];
        if (m_pipRow->indexOf(cell) == int(i))
            continue;
        m_away->release(cell);
        m_pipRow->removeWidget(cell);
        m_pipRow->insertWidget(int(i), cell);
        cell->show();
        moved = true;
    }
    m_away->hold({m_cells.begin() + keep, m_cells.end()});
    // The panel keeps each indicator it holds as shown as it was; one made
    // just now goes there never shown yet.
    for (qsizetype i = keep; i < m_cells.size(); ++i)
        if (m_cells[i]->isHidden())
            m_cells[i]->show();
    m_inRow = keep;
    m_away->setOverflowing(keep < m_cells.size());
    // The row laid out at once with what it now holds: never drawn with the
    // indicators that left still squeezing the others.
    if (moved)
        m_pipRow->activate();
    m_fitting = false;
    update();
}

}  // namespace corvallet
