/*
 * Draws a capsule with a spinner or a check mark, a status text, a chevron and an optional
 * snapshot text, and toggles the finalization details on a click. Apart from the compact flag it
 * stores no status: model() gathers it from the application state, the recorder and the snapshot
 * manager whenever it is needed. Their signals all run refresh(), which sets the spinner and asks
 * for layout and repaint. The size hint and the painting add up the same parts in the same order,
 * so a change to one needs the same change in the other.
 */
#include "ProcessingStatusButton.h"
#include "ui/kit/PlainToolTip.h"

#include "ToolbarChipPainter.h"
#include "appstate/AppState.h"
#include "cues/CueSnapshotManager.h"
#include "recorder/RecordingManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {
constexpr int kProcessingPadX = 10;
constexpr int kProcessingPadY = 5;
constexpr int kProcessingSpacing = 6;
constexpr int kProcessingIndicator = 12;
constexpr int kProcessingChevron = 9;
// The spinner turns once a second, redrawn about 30 times a second.
constexpr std::chrono::nanoseconds kProcessingFrame{33'333'333};

// Shared by measuring and painting; a different font in one of the two would make the text miss
// its reserved width.
QFont processingStatusFont()
{
    return Typography::systemFont(12, Typography::Weight::Semibold);
}

QFont processingSnapshotFont()
{
    return Typography::monospacedFont(11);
}
}  // namespace

// The spinner's ticker gets an empty callback; paintEvent() takes the angle from its clock
// instead. The recorder and the snapshot manager may be null, and then their signals are not
// connected.
ProcessingStatusButton::ProcessingStatusButton(AppState& appState, RecordingManager* recorder,
                                               CueSnapshotManager* snapshots, QWidget* parent)
    : QWidget(parent),
      m_appState(appState),
      m_recorder(recorder),
      m_snapshots(snapshots),
      m_spinner(new Ticker(kProcessingFrame, {}, &appState.scheduler(), this))
{
    m_spinner->attach(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(plainToolTip(ProcessingStatusModel::toolTip()));
    setCursor(Qt::PointingHandCursor);
    for (auto signal : {&AppState::isFinalizingRecordingChanged, &AppState::recordingFinalizationTasksChanged,
                        &AppState::showRecordingFinalizationDetailsChanged})
        connect(&appState, signal, this, [this] { refresh(); });
    if (recorder)
        connect(recorder, &RecordingManager::isFinalizingChanged, this, [this] { refresh(); });
    if (snapshots)
        connect(snapshots, &CueSnapshotManager::snapshotCountChanged, this, [this] { refresh(); });
    refresh();
}

ProcessingStatusModel ProcessingStatusButton::model() const
{
    ProcessingStatusModel model;
    model.appFinalizing = m_appState.isFinalizingRecording();
    // Without a recorder this reads false and without a snapshot manager the count is 0, so the
    // code using the model needs no null tests.
    model.recorderFinalizing = m_recorder && m_recorder->isFinalizing();
    model.hasUnfinishedTasks = m_appState.hasUnfinishedFinalizationTasks();
    model.detailsShown = m_appState.showRecordingFinalizationDetails();
    model.snapshotCount = m_snapshots ? m_snapshots->snapshotCount() : 0;
    return model;
}

bool ProcessingStatusButton::spinnerTurning() const
{
    return m_spinner->isRunning();
}

void ProcessingStatusButton::refresh()
{
    // The whole model is asked again on each signal, so it does not matter which source changed or
    // in what order.
    if (model().running())
        m_spinner->start();
    else
        m_spinner->stop();
    // Nothing is compared with an earlier state: the texts may have changed length, so each
    // refresh asks for a new layout.
    updateGeometry();
    update();
}

void ProcessingStatusButton::setCompact(bool compact)
{
    if (m_compact == compact)
        return;
    m_compact = compact;
    updateGeometry();
    update();
}

QSize ProcessingStatusButton::sizeHint() const
{
    const ProcessingStatusModel current = model();
    // Compact mode keeps this height, so only the width changes when the button shrinks.
    const int height = kProcessingPadY * 2 + QFontMetrics(processingStatusFont()).height();
    // A font 15 high gives a height of 25 and a compact width of max(25, 5 * 2 + 12) = 25, a
    // square. The indicator decides the width only for a font lower than 12.
    if (m_compact)
        return {std::max(height, kProcessingPadY * 2 + kProcessingIndicator), height};
    int width = kProcessingPadX * 2 + kProcessingIndicator + kProcessingSpacing
        + QFontMetrics(processingStatusFont()).horizontalAdvance(current.statusText()) + kProcessingSpacing
        + kProcessingChevron;
    // A status text 100 wide makes 20 + 12 + 6 + 100 + 6 + 9 = 153 so far; a snapshot text 30 wide
    // adds 36, and the result is 190.
    if (!current.snapshotText().isEmpty())
        width += kProcessingSpacing + QFontMetrics(processingSnapshotFont()).horizontalAdvance(current.snapshotText());
    return {width + 1, height};
}

void ProcessingStatusButton::paintEvent(QPaintEvent*)
{
    const ProcessingStatusModel current = model();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ToolbarChipPainter::capsule(painter, QRectF(rect()), Palette::withOpacity(Palette::accent(), 0.15));
    // The left edge of the next part, moved right as parts are drawn. It starts at 10, or at (25 -
    // 12) / 2 = 6.5 in a compact button 25 wide.
    qreal x = m_compact ? (width() - kProcessingIndicator) / 2.0 : kProcessingPadX;
    const QRectF indicator(x, (height() - kProcessingIndicator) / 2.0, kProcessingIndicator, kProcessingIndicator);
    if (current.running()) {
        // An indeterminate spinner: an arc turning once a second.
        const double turns = std::fmod(std::chrono::duration<double>(m_spinner->clock().now()).count(), 1.0);
        // Half of the pen's 1.6 lies outside the arc's line, so the inset of 1 below keeps the
        // stroke within the indicator's box.
        painter.setPen(QPen(Palette::secondary(), 1.6, Qt::SolidLine, Qt::RoundCap));
        // Qt takes angles in sixteenths of a degree, counter-clockwise when positive, so the minus
        // makes the arc turn clockwise. A quarter of a second into a turn it starts at -0.25 * 360
        // * 16 = -1440; the span of 270 degrees leaves a quarter open.
        painter.drawArc(indicator.adjusted(1, 1, -1, -1), int(-turns * 360 * 16), 270 * 16);
    } else {
        SymbolIcon::paint(painter, indicator, QStringLiteral("checkmark.circle.fill"), Palette::green());
    }
    if (m_compact)
        return;
    x += kProcessingIndicator + kProcessingSpacing;
    painter.setFont(processingStatusFont());
    painter.setPen(Palette::accent());
    const int statusWidth = QFontMetrics(processingStatusFont()).horizontalAdvance(current.statusText());
    painter.drawText(QRectF(x, 0, statusWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, current.statusText());
    x += statusWidth + kProcessingSpacing;
    SymbolIcon::paint(painter, QRectF(x, (height() - kProcessingChevron) / 2.0, kProcessingChevron, kProcessingChevron),
                      current.chevronSymbol(), Palette::withOpacity(Palette::accent(), 0.8));
    x += kProcessingChevron + kProcessingSpacing;
    if (!current.snapshotText().isEmpty()) {
        painter.setFont(processingSnapshotFont());
        painter.setPen(Palette::withOpacity(Palette::accent(), 0.7));
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, current.snapshotText());
    }
}

void ProcessingStatusButton::mousePressEvent(QMouseEvent* event)
{
    // An accepted press stays with the button; one of another button is ignored and goes on to the
    // parent.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void ProcessingStatusButton::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the button does nothing, so a press can be taken back by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

void ProcessingStatusButton::click()
{
    // No repaint is asked for here, since the flag's change signal is connected to refresh().
    m_appState.setShowRecordingFinalizationDetails(!m_appState.showRecordingFinalizationDetails());
}

}  // namespace corvallet
