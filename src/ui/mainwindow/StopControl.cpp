/*
 * Paints a stop capsule and turns mouse input into a stop callback, either on a click or after a
 * full hold. StopHoldModel keeps the hold state and the fill, while this widget supplies the time,
 * the scheduled completion and the repaints. A press in hold mode starts the model and schedules
 * holdCompleted; releasing, moving too far, hiding or changing the mode cancels that work.
 * syncTicker then starts or stops the redraws as the fill needs. The clock and the scheduled work
 * come from the same scheduler, so both measure the hold alike.
 */
#include "StopControl.h"
#include "ui/kit/PlainToolTip.h"

#include "ToolbarChipPainter.h"
#include "ToolbarColors.h"
#include "appstate/AppState.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

namespace corvallet {

namespace {
constexpr int kStopPadX = 10;
constexpr int kStopPadY = 5;
constexpr int kStopIcon = 13;
constexpr int kStopSpacing = 5;
// The fill is redrawn at about 30 frames a second while it moves.
constexpr std::chrono::nanoseconds kStopFrame{33'333'333};
}  // namespace

QFont StopControl::textFont()
{
    return Typography::systemFont(12, Typography::Weight::Semibold);
}

int StopControl::longestTitleWidth()
{
    const QFontMetrics metrics(textFont());
    return std::max(metrics.horizontalAdvance(StopHoldModel(true).title()),
                    metrics.horizontalAdvance(StopHoldModel(false).title()));
}

QString StopControl::shownTitle() const
{
    // Given less room than its words need (a row that cannot give it its
    // width), it says "Stop" whole rather than a cut "Hold to stop".
    const QString title = m_model.title();
    const QFontMetrics metrics(textFont());
    // The room is what remains after both paddings, the symbol and its gap: a width of 109 leaves
    // 109 - 20 - 13 - 5 = 71 for the words.
    const int room = width() - 2 * kStopPadX - kStopIcon - kStopSpacing;
    if (metrics.horizontalAdvance(title) <= room)
        return title;
    const QString plain = StopHoldModel(false).title();
    return metrics.horizontalAdvance(plain) <= room ? plain : QString();
}

int StopControl::symbolLeft() const
{
    // The symbol and the words as one block, centred in the capsule (which
    // is as wide as the longest words).
    const int block = kStopIcon + kStopSpacing + QFontMetrics(textFont()).horizontalAdvance(shownTitle());
    // With a width of 109 and words 26 wide the block is 44, so the symbol starts at 32. A block
    // too wide to centre starts at the padding instead.
    return std::max(kStopPadX, (width() - block) / 2);
}

QRect StopControl::textRect() const
{
    const int left = symbolLeft() + kStopIcon + kStopSpacing;
    return {left, 0, std::max(0, width() - left - kStopPadX), height()};
}

StopControl::StopControl(bool holdToStop, std::function<void()> onStop, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent),
      m_model(holdToStop),
      m_onStop(std::move(onStop)),
      m_scheduler(scheduler),
      m_ticker(new Ticker(kStopFrame, {}, &scheduler, this))
{
    m_ticker->attach(this);
    // The ticker is stopped from its own tick, once syncTicker finds the fill at rest.
    connect(m_ticker, &Ticker::ticked, this, [this] { syncTicker(); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(plainToolTip(m_model.toolTip()));
    setCursor(Qt::PointingHandCursor);
}

StopControl::StopControl(AppState& appState, QWidget* parent)
    : StopControl(appState.sessionType() == SessionType::show, {}, appState.scheduler(), parent)
{
    // The callback is set after the delegated constructor has run with an empty one, and holds the
    // application state weakly so a stop after its destruction does nothing.
    QPointer<AppState> state(&appState);
    m_onStop = [state] {
        if (state)
            stopFromToolbar(*state);
    };
    connect(&appState, &AppState::sessionTypeChanged, this,
            [this, &appState] { setHoldToStop(appState.sessionType() == SessionType::show); });
}

StopControl::~StopControl()
{
    m_completion.cancel();
}

void StopControl::stopFromToolbar(AppState& appState)
{
    const StopDecision decision =
        appState.submitStopRequest(StopReason::heldOrConfirmed(), QStringLiteral("toolbar"), __FILE__, __LINE__);
    // A refused request leaves the manual mark as it was.
    if (decision != StopDecision::refuse)
        appState.stopWasManual = true;
}

void StopControl::setHoldToStop(bool hold)
{
    if (hold == m_model.holdToStop())
        return;
    // This cancels the pending completion. The model then resets, so the fill drops straight to
    // zero without running back, and a ticker still running stops at its next tick.
    cancelHold();
    m_model.setHoldToStop(hold);
    setToolTip(plainToolTip(m_model.toolTip()));
    update();
}

std::chrono::nanoseconds StopControl::now() const
{
    return m_scheduler.clock().now();
}

double StopControl::progress() const
{
    return m_model.progress(now());
}

bool StopControl::fillTickerRunning() const
{
    return m_ticker->isRunning();
}

QSize StopControl::sizeHint() const
{
    // As wide as its longest words in either behaviour: a change of session
    // during a take never changes its width, so the row laid out for one
    // never cuts the other.
    const QFontMetrics metrics(textFont());
    // The extra pixel makes the room one wider than the longest words: words 70 wide give a width
    // of 109, of which 71 is left for them.
    return {kStopPadX * 2 + kStopIcon + kStopSpacing + longestTitleWidth() + 1,
            kStopPadY * 2 + std::max(kStopIcon, metrics.height())};
}

void StopControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor red = ToolbarColors::stopRed();
    const QRectF bounds(rect());
    QPainterPath clip;
    clip.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.setClipPath(clip);
    painter.fillRect(bounds, Palette::withOpacity(red, 0.15));
    const double fill = progress();
    if (fill > 0) {
        const QRectF filled(bounds.left(), bounds.top(), bounds.width() * fill, bounds.height());
        QPainterPath path;
        path.addRoundedRect(filled, bounds.height() / 2, bounds.height() / 2);
        painter.fillPath(path, Palette::withOpacity(red, 0.45));
    }
    const QRectF icon(symbolLeft(), (height() - kStopIcon) / 2.0, kStopIcon, kStopIcon);
    SymbolIcon::paint(painter, icon, QStringLiteral("stop.circle.fill"), red);
    painter.setFont(textFont());
    painter.setPen(red);
    painter.drawText(QRectF(textRect()), Qt::AlignLeft | Qt::AlignVCenter, shownTitle());
}

void StopControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    QPainterPath shape;
    // The rectangle's corners lie outside the capsule, so a press there starts nothing.
    shape.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    if (!shape.contains(event->position()))
        return;
    m_pressPoint = event->position();
    if (!m_model.holdToStop()) {
        m_plainPressed = true;
        return;
    }
    m_model.press(now());
    m_completion.cancel();
    QPointer<StopControl> self(this);
    m_completion = m_scheduler.schedule(StopHoldModel::kHold, [self] {
        if (self)
            self->holdCompleted();
    });
    syncTicker();
}

void StopControl::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_model.isPressing())
        return;
    // The straight-line distance from the press counts, not the path travelled: (18, 24) is
    // exactly 30 and keeps the hold, (20, 24) is about 31.2 and ends it.
    const QPointF delta = event->position() - m_pressPoint;
    if (m_model.moved(std::hypot(delta.x(), delta.y()), now())) {
        m_completion.cancel();
        syncTicker();
    }
}

void StopControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_plainPressed) {
        m_plainPressed = false;
        // A plain click counts when the release lies inside the rectangle, so sliding off before
        // letting go backs out.
        if (rect().contains(event->position().toPoint()) && m_onStop)
            m_onStop();
        return;
    }
    // Let go before the hold completed (a click, most often): the control
    // says how it stops, its words may read only "Stop" on a narrow row.
    const bool held = m_model.isPressing();
    cancelHold();
    if (held)
        QToolTip::showText(mapToGlobal(QPoint(0, height())), plainToolTip(holdHint()), this, rect());
}

QString StopControl::holdHint()
{
    return StopHoldModel(true).title();
}

void StopControl::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden control drops both kinds of press, so neither can stop the recording later.
    m_plainPressed = false;
    cancelHold();
}

void StopControl::cancelHold()
{
    m_completion.cancel();
    if (m_model.release(now()))
        syncTicker();
}

void StopControl::holdCompleted()
{
    // The model checks for itself that the hold is complete, and clears the press before the
    // callback runs; the release that follows therefore shows no hint.
    if (!m_model.complete(now()))
        return;
    syncTicker();
    update();
    if (m_onStop)
        m_onStop();
}

void StopControl::syncTicker()
{
    // Requested even when the fill has come to rest, so the last tick still draws its final state.
    update();
    if (m_model.isAnimating(now())) {
        if (!m_ticker->isRunning())
            m_ticker->start();
    } else if (m_ticker->isRunning()) {
        m_ticker->stop();
    }
}

}  // namespace corvallet
