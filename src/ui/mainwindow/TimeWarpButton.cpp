/*
 * Draws the toolbar capsule with its symbol, title and note badge, and turns clicks into entering
 * or leaving the scrub. A fresh model is built from the application state and the two callbacks
 * whenever a look is needed, so no copy of those inputs has to be kept in step. refresh() compares
 * that model with the targets held here and starts the width, bounce, badge and pulse movements;
 * the drawing code then works out each value from the scheduler's clock. Tickers only ask for
 * repaints, so a late frame does not slow a movement down.
 */
#include "TimeWarpButton.h"
#include "ui/kit/PlainToolTip.h"

#include "ModeToggle.h"
#include "PulsePhase.h"
#include "TimeWarpEntryAfterModeSwitch.h"
#include "appstate/AppState.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/live/LiveTimeWarpCoordinator.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace corvallet {

namespace {
// Room around the capsule for the note badge standing 7 points over its corner.
constexpr int kTimeWarpMargin = 9;
constexpr int kTimeWarpPadY = 6;
constexpr int kTimeWarpIcon = 11;
constexpr int kTimeWarpSpacing = 5;
constexpr std::chrono::nanoseconds kTimeWarpFrame{16'666'667};
constexpr std::chrono::nanoseconds kTimeWarpPulseFrame{33'333'334};
// One swing of the symbol's pulse, and the bounce's length and height.
constexpr std::chrono::milliseconds kTimeWarpPulseHalfPeriod{750};
constexpr std::chrono::milliseconds kTimeWarpBounce{350};
constexpr double kTimeWarpBounceHeight = 0.22;
constexpr double kTimeWarpPulseLow = 0.45;
// The badge's coming and going.
constexpr double kTimeWarpBadgeResponse = 0.35;
constexpr double kTimeWarpBadgeDamping = 0.6;

// Measuring and painting share this font. If they differed, the symbol rectangle repainted by the
// pulse would no longer lie where paintEvent() draws the symbol.
QFont timeWarpFont()
{
    return Typography::systemFont(12, Typography::Weight::Heavy);
}
}  // namespace

TimeWarpButton::TimeWarpButton(AppState& appState, LiveTimeWarpCoordinator* coordinator, QWidget* parent)
    : QWidget(parent),
      m_appState(appState),
      m_mode(ModeToggle::appModeBinding(appState)),
      m_coordinator(coordinator),
      m_deferredEntry(new TimeWarpEntryAfterModeSwitch(appState, coordinator, this)),
      m_ticker(new Ticker(kTimeWarpFrame, {}, &appState.scheduler(), this)),
      m_pulseTicker(new Ticker(kTimeWarpPulseFrame, {}, &appState.scheduler(), this))
{
    // Not attached (that would repaint the whole button): shown and hidden
    // below start and stop it.
    connect(m_pulseTicker, &Ticker::ticked, this, [this] {
        // While the button animates, the attached ticker already repaints all of it, so a separate
        // symbol repaint would be wasted.
        if (!isAnimating())
            update(symbolRect());
    });
    // With a fixed policy the layout gives the widget exactly its sizeHint(), which is how the
    // springing width reaches the toolbar.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_ticker->attach(this);
    connect(m_ticker, &Ticker::ticked, this, [this] {
        // sizeHint() follows the spring, so the layout has to be told on each tick; a repaint
        // alone would leave the widget at its old size.
        updateGeometry();
        if (!isAnimating())
            m_ticker->stop();
    });
    // Only these three inputs announce their changes here. The note count and the switched-off
    // state are plain callbacks, so a change in them shows at the next refresh().
    for (auto signal : {&AppState::isRecordingChanged, &AppState::timeWarpArmedChanged,
                        &AppState::timeshiftScrubbingChanged})
        connect(&appState, signal, this, [this] { refresh(); });
    // Sets the first look. m_lastAvailable is still empty here, so a button created during a take
    // appears without a bounce.
    refresh();
}

void TimeWarpButton::setCoordinator(LiveTimeWarpCoordinator* coordinator)
{
    // Both holders must change together: a click in live mode uses this pointer, while an entry
    // that waits for the mode switch uses the helper's own.
    m_coordinator = coordinator;
    m_deferredEntry->setCoordinator(coordinator);
}

void TimeWarpButton::setPendingNotes(PendingNotes notes)
{
    m_notes = std::move(notes);
    refresh();
}

void TimeWarpButton::setOffForThisTake(std::function<bool()> off)
{
    m_offForThisTake = std::move(off);
    refresh();
}

TimeWarpButtonModel TimeWarpButton::model() const
{
    TimeWarpButtonModel::Inputs in;
    in.isRecording = m_appState.isRecording();
    in.timeWarpArmed = m_appState.timeWarpArmed();
    in.scrubbing = m_appState.timeshiftScrubbing();
    // An unset callback counts as not switched off, and calling an empty std::function would
    // throw, hence the test first. The note count below is guarded the same way, and a negative
    // count becomes 0.
    in.offForThisTake = m_offForThisTake && m_offForThisTake();
    in.pendingNotes = m_notes.count ? std::max(0, m_notes.count()) : 0;
    return TimeWarpButtonModel(in);
}

// Gives how far the current width and presence spring has come. A spring with no duration, or one
// whose time has run out, gives exactly 1, so the drawn values land on their targets.
double TimeWarpButton::springProgress() const
{
    const Motion::Animation spring = Motion::spring(m_spring.response, m_spring.damping);
    const int ms = Motion::durationMs(spring);
    const double t = std::chrono::duration<double>(m_appState.scheduler().clock().now() - m_spring.startedAt).count();
    if (ms <= 0 || t * 1000.0 >= ms)
        return 1.0;
    return Motion::springValue(m_spring.response, m_spring.damping, std::max(0.0, t));
}

bool TimeWarpButton::isAnimating() const
{
    return springProgress() < 1.0 || isBouncing() || isBadgeMoving();
}

bool TimeWarpButton::isBadgeMoving() const
{
    const int ms = Motion::durationMs(Motion::spring(kTimeWarpBadgeResponse, kTimeWarpBadgeDamping));
    // Equal ends mean there is nothing to move, as at the start when both are 0. badgePresence()
    // then returns the target straight away.
    return ms > 0 && m_badgeFrom != m_badgeTo
           && std::chrono::duration<double, std::milli>(m_appState.scheduler().clock().now() - m_badgeStartedAt).count()
                  < ms;
}

double TimeWarpButton::badgePresence() const
{
    if (!isBadgeMoving())
        return m_badgeTo;
    const double t = std::chrono::duration<double>(m_appState.scheduler().clock().now() - m_badgeStartedAt).count();
    const double spring = Motion::springValue(kTimeWarpBadgeResponse, kTimeWarpBadgeDamping, std::max(0.0, t));
    // Blends from where the badge stood when it was last redirected: from 0.4 towards 1, a spring
    // value of 0.5 gives 0.7.
    return m_badgeFrom + (m_badgeTo - m_badgeFrom) * spring;
}

bool TimeWarpButton::isBouncing() const
{
    return m_bounceStartedAt && Motion::isEnabled()
           && m_appState.scheduler().clock().now() - *m_bounceStartedAt < kTimeWarpBounce;
}

double TimeWarpButton::symbolScale() const
{
    if (!isBouncing())
        return 1.0;
    const double t = std::chrono::duration<double>(m_appState.scheduler().clock().now() - *m_bounceStartedAt)
                     / std::chrono::duration<double>(kTimeWarpBounce);
    // Half a sine wave, so the symbol starts and ends at its normal size. At 175 of the 350
    // milliseconds the sine is 1 and the scale is 1.22.
    return 1.0 + kTimeWarpBounceHeight * std::sin(M_PI * std::clamp(t, 0.0, 1.0));
}

bool TimeWarpButton::isPulsing() const
{
    return m_pulseTicker->isRunning();
}

double TimeWarpButton::symbolOpacity() const
{
    // With motion off or the button not offered the symbol stays fully opaque, so it does not
    // freeze at a dim point of the pulse.
    if (!Motion::isEnabled() || !model().isAvailable())
        return 1.0;
    const double phase =
        PulsePhase::value(m_appState.scheduler().clock().now() - m_pulseStartedAt, kTimeWarpPulseHalfPeriod);
    return PulsePhase::mix(1.0, kTimeWarpPulseLow, phase);
}

QRect TimeWarpButton::symbolRect() const
{
    // Repeats the layout arithmetic of paintEvent(): icon, gap and title centred as one block in
    // the capsule. Change both together, or the pulse will repaint the wrong place.
    const TimeWarpButtonModel current = model();
    const QRect capsule = capsuleRect();
    const QFontMetrics metrics(timeWarpFont());
    const int content = kTimeWarpIcon + kTimeWarpSpacing + metrics.horizontalAdvance(current.title());
    const int left = capsule.left() + (capsule.width() - content) / 2;
    // Room for the bounce's growth.
    const int grow = int(std::ceil(kTimeWarpIcon * kTimeWarpBounceHeight / 2)) + 1;
    // The growth is ceil(11 * 0.22 / 2) + 1 = 3 pixels on each side, so the 11 pixel icon gets a
    // 17 pixel square to repaint.
    return QRect(left, capsule.center().y() - kTimeWarpIcon / 2, kTimeWarpIcon, kTimeWarpIcon)
        .adjusted(-grow, -grow, grow, grow);
}

double TimeWarpButton::shownWidth() const
{
    // A spring closing to 0 can swing past its target; the floor keeps the width from going
    // negative.
    return std::max(0.0, m_spring.widthFrom + (m_spring.widthTo - m_spring.widthFrom) * springProgress());
}

double TimeWarpButton::shownPresence() const
{
    // The result is used as an opacity and to scale the drawing, so any overshoot is cut off at
    // both ends.
    return std::clamp(m_spring.presenceFrom + (m_spring.presenceTo - m_spring.presenceFrom) * springProgress(), 0.0, 1.0);
}

void TimeWarpButton::retarget()
{
    const TimeWarpButtonModel current = model();
    const double width = current.style().width;
    const double presence = current.isAvailable() ? 1.0 : 0.0;
    // refresh() runs for many reasons. Without this return, each one would restart a spring that
    // is already heading for the same target.
    if (width == m_spring.widthTo && presence == m_spring.presenceTo)
        return;
    // The start values are read while m_spring still holds the old spring, so a change halfway
    // carries on from what is on screen. Replaced at a width of 118 on its way from 112 to 124,
    // the new spring starts at 118.
    Spring next;
    next.widthFrom = shownWidth();
    next.presenceFrom = shownPresence();
    next.widthTo = width;
    next.presenceTo = presence;
    // Coming and going springs a little livelier than a change of look.
    const bool availabilityChanged = presence != m_spring.presenceTo;
    next.response = availabilityChanged ? 0.4 : 0.42;
    next.damping = availabilityChanged ? 0.58 : 0.72;
    next.startedAt = m_appState.scheduler().clock().now();
    // Must come before the isAnimating() test, which reads m_spring.
    m_spring = next;
    if (isAnimating() && !m_ticker->isRunning())
        m_ticker->start();
}

// Brings everything shown into line with the current model. It can be called at any time and as
// often as needed: movements start only when a target or the availability differs from what was
// last recorded.
void TimeWarpButton::refresh()
{
    retarget();
    const TimeWarpButtonModel current = model();
    const bool available = current.isAvailable();
    const double badge = current.showsBadge() ? 1.0 : 0.0;
    // Taken only while the badge shows. Once the notes are cleared the text would be 0, and the
    // leaving badge would change its number as it fades.
    if (current.showsBadge())
        m_badgeText = current.badgeText();
    if (badge != m_badgeTo) {
        // Read before m_badgeTo changes, because badgePresence() depends on it. A badge that is
        // still leaving then turns back from its present size.
        m_badgeFrom = badgePresence();
        m_badgeTo = badge;
        m_badgeStartedAt = m_appState.scheduler().clock().now();
        if (isBadgeMoving() && !m_ticker->isRunning())
            m_ticker->start();
    }
    // An empty optional differs from both true and false, so the first call always enters this
    // block and records the availability.
    if (m_lastAvailable != available) {
        const std::chrono::nanoseconds now = m_appState.scheduler().clock().now();
        // Each coming and going bounces the symbol (not the first look).
        if (m_lastAvailable) {
            // The test above asks whether an earlier value exists, not whether it was true, so
            // leaving bounces as well as coming.
            m_bounceStartedAt = now;
            if (Motion::isEnabled() && !m_ticker->isRunning())
                m_ticker->start();
        }
        m_lastAvailable = available;
        // The pulse is timed from the moment the button is offered, so each new offer starts the
        // swing from its beginning.
        if (available)
            m_pulseStartedAt = now;
        // followPulse() reads m_lastAvailable, so it has to run after the new value is stored.
        followPulse();
    }
    // Switched off as soon as the offer ends, while the capsule may still be shrinking. Qt sends
    // no mouse events to a disabled widget, so the fading button cannot be clicked.
    setEnabled(current.isAvailable());
    setToolTip(plainToolTip(current.isAvailable() ? current.toolTip() : QString()));
    setCursor(current.isAvailable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    updateGeometry();
    update();
}

QSize TimeWarpButton::sizeHint() const
{
    const int width = int(std::lround(shownWidth()));
    // A closed button gives up its margins too and takes no room from the layout. Open at 112, it
    // asks for 112 + 2 * 9 = 130 pixels.
    if (width <= 0)
        return {0, 0};
    const int height = kTimeWarpPadY * 2 + QFontMetrics(timeWarpFont()).height();
    return {width + kTimeWarpMargin * 2, height + kTimeWarpMargin * 2};
}

QRect TimeWarpButton::capsuleRect() const
{
    // The same height as in sizeHint(), without the margins. The capsule is centred vertically in
    // case the layout makes the widget taller.
    const int height = kTimeWarpPadY * 2 + QFontMetrics(timeWarpFont()).height();
    return {kTimeWarpMargin, (this->height() - height) / 2, int(std::lround(shownWidth())), height};
}

void TimeWarpButton::paintEvent(QPaintEvent*)
{
    const TimeWarpButtonModel current = model();
    const double presence = shownPresence();
    if (presence <= 0.0 || shownWidth() < 1.0)
        return;
    const TimeWarpButtonModel::Style style = current.style();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(presence);
    // Grows from 0.4 of its size about its centre as it comes in.
    const QPointF centre = QRectF(capsuleRect()).center();
    // At a presence of 0.5 the capsule is drawn at 0.7 of its size. Moving the origin to the
    // centre and back makes it grow evenly on all sides.
    const double scale = 0.4 + 0.6 * presence;
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    const QRectF capsule = capsuleRect();
    const qreal radius = capsule.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(capsule, radius, radius);

    // The red glow under the capsule.
    for (int ring = int(style.glowRadius); ring > 0; --ring) {
        // Each ring fills its whole shape with the same faint red, so the layers add up towards
        // the capsule. In the ready look that is 0.45 / (5 * 1.5) = 0.06 per ring. The uneven top
        // and bottom offsets shift the glow one pixel down.
        QPainterPath halo;
        const QRectF grown = capsule.adjusted(-ring, -ring + 1, ring, ring + 1);
        halo.addRoundedRect(grown, grown.height() / 2, grown.height() / 2);
        painter.fillPath(halo, Palette::withOpacity(Palette::red(), style.glowOpacity / (style.glowRadius * 1.5)));
    }
    QLinearGradient fill(capsule.topLeft(), capsule.bottomLeft());
    fill.setColorAt(0, style.top);
    fill.setColorAt(1, style.bottom);
    painter.fillPath(shape, fill);
    // A pen draws half its width on either side of the path, so the path moves in by that half and
    // the border stays inside the capsule.
    const qreal inset = style.borderWidth / 2;
    const QRectF inner = capsule.adjusted(inset, inset, -inset, -inset);
    QPainterPath edge;
    edge.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    painter.setPen(QPen(style.border, style.borderWidth));
    painter.drawPath(edge);

    painter.save();
    // The title changes at once but the width springs after it. The clip keeps the symbol and text
    // inside while the capsule is narrower than its content.
    painter.setClipPath(shape);
    const QFontMetrics metrics(timeWarpFont());
    const int content = kTimeWarpIcon + kTimeWarpSpacing + metrics.horizontalAdvance(current.title());
    const qreal left = capsule.left() + (capsule.width() - content) / 2;
    {
        // The symbol pulses and bounces about its own centre.
        const QRectF symbol(left, capsule.center().y() - kTimeWarpIcon / 2.0, kTimeWarpIcon, kTimeWarpIcon);
        const double bounce = symbolScale();
        painter.save();
        // Multiplied with the opacity already set, so the pulse fades along with the button: 0.5
        // presence and 0.45 pulse give 0.225.
        painter.setOpacity(painter.opacity() * symbolOpacity());
        painter.translate(symbol.center());
        painter.scale(bounce, bounce);
        painter.translate(-symbol.center());
        SymbolIcon::paint(painter, symbol, QStringLiteral("backward.fill"), Qt::white);
        painter.restore();
    }
    painter.setFont(timeWarpFont());
    painter.setPen(Qt::white);
    painter.drawText(QRectF(left + kTimeWarpIcon + kTimeWarpSpacing, capsule.top(), content, capsule.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, current.title());
    painter.restore();

    // Drawn after the clip is restored, because the badge reaches beyond the capsule's corner.
    if (const double shown = badgePresence(); shown > 0.0 && !m_badgeText.isEmpty()) {
        QFont font = Typography::systemFont(10, Typography::Weight::Bold);
        const QFontMetrics badgeMetrics(font);
        // The least width equals the height, so a short count gives a circle; a text 14 pixels
        // wide gives a pill of 24.
        const qreal w = std::max(18, badgeMetrics.horizontalAdvance(m_badgeText) + 10);
        // Its top-trailing corner on the capsule's, moved 7 points right and 7 up.
        const QRectF badge(capsule.right() + 7 - w, capsule.top() - 7, w, 18);
        painter.save();
        // Opacity is held to 1 while the scale below may pass it, which lets the spring's
        // overshoot show in size only.
        painter.setOpacity(painter.opacity() * std::clamp(shown, 0.0, 1.0));
        const double scale = std::max(0.00001, shown);
        painter.translate(badge.center());
        painter.scale(scale, scale);
        painter.translate(-badge.center());
        QPainterPath pill;
        pill.addRoundedRect(badge, 9, 9);
        painter.fillPath(pill, Palette::red());
        painter.setPen(QPen(Palette::withOpacity(Qt::white, 0.9), 1.5));
        painter.drawPath(pill);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, m_badgeText);
        painter.restore();
    }
}

void TimeWarpButton::followPulse()
{
    // The one place that decides whether the pulse ticker runs. Its conditions change at different
    // times, so refresh() and the show and hide events all come through here.
    if (m_lastAvailable.value_or(false) && Motion::isEnabled() && isVisible())
        m_pulseTicker->start();
    else
        m_pulseTicker->stop();
}

void TimeWarpButton::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followPulse();
}

void TimeWarpButton::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    followPulse();
}

void TimeWarpButton::mousePressEvent(QMouseEvent* event)
{
    // Accepting the left press makes Qt send the matching release here. Other buttons are passed
    // on to the parent widget.
    event->setAccepted(event->button() == Qt::LeftButton && isEnabled());
}

void TimeWarpButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the capsule cancels the click. The margins, and the part of the badge
    // standing over them, do not count as the button.
    if (event->button() == Qt::LeftButton && capsuleRect().contains(event->position().toPoint()))
        click();
}

void TimeWarpButton::click()
{
    // The action is settled before anything below changes the state it was worked out from.
    const TimeWarpButtonModel::Click action = model().click(m_mode.value());
    if (action.clearsNotes && m_notes.clear)
        m_notes.clear();
    switch (action.step) {
    case TimeWarpButtonModel::Click::Step::none:
        break;
    case TimeWarpButtonModel::Click::Step::endScrub:
        if (m_coordinator)
            m_coordinator->endScrub();
        break;
    case TimeWarpButtonModel::Click::Step::requestEntryInLive:
        // The request must be set before the mode changes: the deferred entry looks at it when the
        // mode change is announced and does nothing if it is missing.
        m_appState.setRequestTimeWarpEntry(true);
        m_mode.set(AppMode::live);
        break;
    case TimeWarpButtonModel::Click::Step::beginScrub:
        TimeWarpEntryAfterModeSwitch::beginScrub(m_appState, m_coordinator);
        break;
    }
    // Clearing the notes sends no signal to this button, so the badge is brought up to date here.
    refresh();
}

}  // namespace corvallet
