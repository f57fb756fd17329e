#pragma once

#include "diagnostics/ConnectivityPips.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;

namespace corvallet {

class ConnectivityPipCell;
class Popover;
class RowOverflow;
class Scheduler;
class ToolbarIconButton;
class SerialQueue;
class Ticker;

// The bottom bar's strip of indicators (ConnectivityPips): the recording
// drive first (free space, the recording time it holds and the mirror's
// free space while mirroring is on), then one indicator per link, rebuilt
// with the disk figures and whenever a link says it changed. The disk is
// read on the strip's own queue (a network share may hang), one reading at a
// time, every 5 seconds while shown; the figures are cached and applied on
// the main thread in the order read. A click on an indicator with a link
// puts the link on the clipboard and reads "Copied!" for a moment.
//
// Narrower than its indicators need (a laptop at 200 % with a show's links
// on), the strip keeps those that fit whole in order and hands the rest, the
// same live indicators, to its overflow ("More indicators"), never squeezing
// each one's text away; its least width is its first indicator's and the
// overflow's.
//
// The strip never waits for the disk, not even when it goes: a reading under
// way keeps the queue alive (the queue then ends on its own thread once the
// reading returns) and its figures are dropped. So a read owns everything it
// touches; it must not point into main-thread objects.
class ConnectivityStrip : public QWidget {
    Q_OBJECT

public:
    struct DiskReading {
        // None when the recording folder's volume cannot be read.
        std::optional<qint64> freeBytes;
        std::optional<double> secondsLeft;
        bool operator==(const DiskReading&) const = default;
    };
    // Runs on the strip's queue; must not touch main-thread objects.
    using DiskRead = std::function<DiskReading()>;
    // Called on the main thread; makes the queue's read for this moment
    // (captures the folder, the file being written and the rates).
    using DiskReadMaker = std::function<DiskRead()>;
    // Asks for the mirror's free bytes; the answer arrives on the main thread
    // (none while mirroring is off or its folder cannot be reached).
    using MirrorRead = std::function<void(std::function<void(std::optional<qint64>)>)>;

    // `scheduler` none: the main thread's.
    ConnectivityStrip(DiskReadMaker disk, MirrorRead mirror, Scheduler* scheduler = nullptr, QWidget* parent = nullptr);
    ~ConnectivityStrip() override;

    // Starts a reading unless one is under way.
    void refresh();
    // A disk reading has been started and its figures have not come back.
    bool isReadingDisk() const { return m_diskReading; }

    // The links' state now (main thread, cheap: published state only). A
    // drive in it (the recorder's flags) gets the strip's cached figures.
    using LinkBuilder = std::function<ConnectivityPips::Inputs()>;
    void setLinks(LinkBuilder links);
    // Builds the indicators again; the links call it when they change.
    void refreshLinks();
    QList<ConnectivityPip> pips() const;
    ConnectivityPipCell* pipCell(const QString& id) const;

    std::optional<DiskReading> disk() const { return m_disk; }
    std::optional<qint64> mirrorFreeBytes() const { return m_mirrorFreeBytes; }
    const Ticker& ticker() const { return *m_ticker; }

    // Puts the indicator's link on the clipboard and shows "Copied!" in its
    // place for 1.5 s; a second copy of the same one does not lengthen it,
    // and a later copy of another is cleared by its own timer only.
    void copyLink(const ConnectivityPip& pip);
    std::optional<QString> copiedPipID() const { return m_copiedPipID; }
    static constexpr std::chrono::milliseconds copiedFor{1500};

    // The indicators the strip hands to its overflow now, in order.
    QList<ConnectivityPipCell*> overflowed() const;
    ToolbarIconButton* overflowButton() const { return m_overflow; }
    Popover* overflowPanel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void figuresChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyDisk(const DiskReading& reading);
    void applyMirror(std::optional<qint64> freeBytes);
    // Keeps the indicators that fit the strip's width in its row, the rest
    // in its overflow.
    void fitCells();
    // An indicator's words changed: the bar gives the strip its new width
    // and the indicators are fitted and laid out at it, at once.
    void refit();

    DiskReadMaker m_makeDiskRead;
    MirrorRead m_mirrorRead;
    // Shared with the reading under way, which may outlive the strip.
    std::shared_ptr<SerialQueue> m_queue;
    std::unique_ptr<Ticker> m_ticker;
    QHBoxLayout* m_pipRow = nullptr;
    LinkBuilder m_links;
    QList<ConnectivityPipCell*> m_cells;
    // The first m_cells there lie in the row; the rest in the overflow.
    qsizetype m_inRow = 0;
    ToolbarIconButton* m_overflow = nullptr;
    RowOverflow* m_away = nullptr;
    bool m_fitting = false;
    // Fits made so far (a refit asks whether its bar's layout made one).
    quint64 m_fits = 0;
    std::optional<DiskReading> m_disk;
    std::optional<qint64> m_mirrorFreeBytes;
    std::optional<QString> m_copiedPipID;
    bool m_diskReading = false;
    bool m_mirrorReading = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace corvallet
