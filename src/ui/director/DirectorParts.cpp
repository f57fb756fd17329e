/*
 * Draws the director's timeline, show-event chips, countdown band and timecode chip, and hands new
 * timecode readings to a callback. Setters store what the owner passes in; painting then derives
 * positions, chip states and countdown texts from the playhead or from clock callbacks, with 16 ms
 * timers running during playback. Seeking goes the other way: a click emits seekRequested with
 * seconds and leaves the stored playhead as it is, so the owner has to report the new time back.
 * Costly drawing is kept in images, which the setters must invalidate.
 */
#include "ui/director/DirectorParts.h"

#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "overlays/TimecodeSourcePill.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/RollingText.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "model/TimecodeSection.h"

#include <QFontMetricsF>
#include <QGestureEvent>
#include <QNativeGestureEvent>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvallet {

// ---- Timeline ----

namespace {

constexpr int kFrameInterval = 16;  // one display frame, in milliseconds
constexpr double kChipMargin = 9;   // room round a chip image for the live chip's scale

QColor white(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, opacity);
}

}  // namespace

DirectorTimeline::DirectorTimeline(DirectorRulerCache& cache, QWidget* parent) : QWidget(parent), m_cache(cache)
{
    setObjectName(QStringLiteral("directorTimeline"));
    setFixedHeight(64);
    setCursor(Qt::PointingHandCursor);
    // Pinches come in two ways, as Qt's gesture built from touches and as native trackpad
    // gestures; event() handles both.
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
    m_zoomChip = new QPushButton(this);
    m_zoomChip->setObjectName(QStringLiteral("directorTimelineZoomChip"));
    m_zoomChip->setFlat(true);
    m_zoomChip->setFocusPolicy(Qt::NoFocus);
    m_zoomChip->setFont(Typography::monospacedFont(9, Typography::Weight::Semibold));
    m_zoomChip->setStyleSheet(QStringLiteral("QPushButton { color: rgba(255,255,255,230); background: rgba(255,255,255,31);"
                                             " border-radius: 7px; padding: 1px 5px; }"));
    m_zoomChip->hide();
    connect(m_zoomChip, &QPushButton::clicked, this, &DirectorTimeline::resetZoom);
    m_zoomReset = new QVariantAnimation(this);
    m_zoomReset->setDuration(200);
    m_zoomReset->setEasingCurve(QEasingCurve::OutCubic);
    // The animated values go through setZoom, so the chip's text and place follow the zoom on the
    // way back to 1.
    connect(m_zoomReset, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setZoom(value.toDouble()); });
    // A chip that turns live, or stops being live, eases into its new look.
    m_chipFade = new QVariantAnimation(this);
    m_chipFade->setStartValue(0.0);
    m_chipFade->setEndValue(1.0);
    m_chipFade->setEasingCurve(Motion::easingCurve(Motion::easeOut(0.18)));
    // The fade just asks for repaints; paintEvent reads the animation's current value itself.
    connect(m_chipFade, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_frames = new QTimer(this);
    m_frames->setInterval(kFrameInterval);
    m_frames->setTimerType(Qt::PreciseTimer);
    // The timer changes no state. It repaints so that paintEvent can ask the player for its time
    // again.
    connect(m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void DirectorTimeline::setBands(const QList<Band>& bands)
{
    m_bands = bands;
    // The revision is part of the static layer's key; without the step the old image would stay on
    // screen.
    ++m_marksRevision;
    update();
}

void DirectorTimeline::setCueMarks(const QList<double>& times)
{
    m_cueMarks = times;
    // paintStatic drops marks that share a position by comparing with the one before, which works
    // on sorted times.
    std::sort(m_cueMarks.begin(), m_cueMarks.end());
    ++m_marksRevision;
    update();
}

void DirectorTimeline::setNoteDots(const QList<std::pair<double, QColor>>& dots)
{
    m_dots = dots;
    ++m_marksRevision;
    update();
}

void DirectorTimeline::setCuepointChips(const QList<Chip>& chips)
{
    m_chips = chips;
    // Images and looks are matched to chips by index, so both go when the list changes, even if
    // its length stays the same. The chips aren't in the static layer, so the marks revision stays
    // as it is.
    m_chipImages.clear();
    m_chipLooks.clear();
    m_chipFade->stop();
    update();
}

void DirectorTimeline::setTimecodeText(std::function<std::optional<QString>(double)> text)
{
    m_timecodeText = std::move(text);
    // Ruler labels are painted into the static layer, so a new text function has to make that
    // layer stale.
    ++m_marksRevision;
    update();
}

void DirectorTimeline::setDuration(double seconds)
{
    // Infinite, NaN, zero and negative lengths all become 0, which paintEvent treats as a timeline
    // with its playhead at the start.
    m_duration = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    update();
}

void DirectorTimeline::setPlayhead(double seconds)
{
    if (seconds == m_playhead)
        return;
    m_playhead = seconds;
    update();
}

void DirectorTimeline::setPlaying(bool playing)
{
    m_playing = playing;
    if (playing)
        m_frames->start();
    else
        m_frames->stop();
    // One more repaint after the timer stops puts the line back on m_playhead, since the player's
    // time is used during playback alone.
    update();
}

void DirectorTimeline::setZoom(double zoom)
{
    // Pinch, wheel and reset all pass through this clamp, so they can hand over any product
    // without checking it.
    m_zoom = DirectorZoom::clamp(zoom);
    m_zoomChip->setVisible(DirectorZoom::showsChip(m_zoom));
    m_zoomChip->setText(DirectorZoom::chipText(m_zoom));
    // Comes after the text, because the chip's width, and so its left edge, depends on it.
    placeZoomChip();
    update();
}

void DirectorTimeline::pinch(double magnification)
{
    // A running reset would overwrite the pinched zoom with its next value, so it stops first.
    m_zoomReset->stop();
    // The factor applies to the zoom at the start of the gesture, not to the current one: from 2,
    // factors of 1.5 and then 1.6 give 3 and then 3.2, not 4.8, before clamping.
    setZoom(m_zoomAtGesture * magnification);
}

void DirectorTimeline::endPinch()
{
    m_zoomAtGesture = m_zoom;
}

void DirectorTimeline::resetZoom()
{
    // The gesture base takes the target at once, while m_zoom travels there over 200 ms.
    m_zoomAtGesture = 1;
    m_zoomReset->stop();
    // Starting from the zoom shown now lets a second click during the animation carry on without a
    // jump.
    m_zoomReset->setStartValue(m_zoom);
    m_zoomReset->setEndValue(1.0);
    m_zoomReset->start();
}

DirectorTimelineWindow DirectorTimeline::window() const
{
    // Worked out anew on each call, so painting and hit testing share one mapping. It follows
    // m_playhead, not the player's time that places the line during playback.
    return DirectorTimelineWindow::of(m_duration, m_playhead, m_zoom, width());
}

double DirectorTimeline::timeAt(double x) const
{
    // The inverse of xFor: a click at x becomes the second that is drawn there.
    return window().timeAt(x, m_duration);
}

double DirectorTimeline::xFor(double time) const
{
    return window().position(time);
}

double DirectorTimeline::laneHeight() const
{
    // The lowest 18 points are kept for the tick labels: at the fixed height of 64 the lane is 46
    // high.
    return std::max(0.0, double(height()) - 18.0);
}

QList<DirectorCuepointState> DirectorTimeline::chipStates() const
{
    QList<DirectorCuepointState> states;
    states.reserve(m_chips.size());
    for (const Chip& chip : m_chips)
        states.append(DirectorCuepointState::at(chip.time, m_playhead));
    return states;
}

QList<DirectorRulerTick> DirectorTimeline::rulerTicks() const
{
    const auto label = [this](double t) {
        // Without a text function the label is made from the seconds and an empty timecode.
        return directorRulerTickLabel(t, m_timecodeText ? m_timecodeText(t) : std::nullopt);
    };
    return m_cache.ticks(window(), label);
}

void DirectorTimeline::placeZoomChip()
{
    // The size must be settled first, as the chip is placed by its right edge, 4 points in from
    // the widget's.
    m_zoomChip->adjustSize();
    m_zoomChip->move(width() - m_zoomChip->width() - 4, 3);
    m_zoomChip->raise();
}

void DirectorTimeline::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeZoomChip();
}

void DirectorTimeline::paintStatic(QPainter& p, const DirectorTimelineWindow& w) const
{
    const double lane = laneHeight();
    const QColor accent = Palette::accentBlue();

    QPainterPath background;
    background.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(background, white(0.035));
    p.setPen(QPen(white(0.06), 1));
    p.drawPath(background);
    // Set after the outline is drawn, so the outline keeps its full width while bands, ticks and
    // marks are cut at the rounded corners.
    p.setClipPath(background);

    // Section bands.
    const QFont bandFont = Typography::systemFont(9, Typography::Weight::Semibold);
    p.setFont(bandFont);
    for (const Band& band : m_bands) {
        const double a = w.position(band.start);
        // A very short section still gets 2 points of width and stays visible.
        const double bandWidth = std::max(w.position(band.end) - a, 2.0);
        const QRectF box(a, 2, bandWidth, std::max(lane - 4, 0.0));
        QPainterPath shape;
        shape.addRoundedRect(box, 6, 6);
        p.fillPath(shape, Palette::withOpacity(accent, 0.12));
        p.setPen(QPen(Palette::withOpacity(accent, 0.28), 1));
        p.drawPath(shape);
        p.setPen(Palette::withOpacity(accent, 0.85));
        // The name keeps clear of the band's edges; in a band narrower than the insets the elided
        // width is held at 0.
        const QRectF text = box.adjusted(5, 0, -2, 0);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(bandFont).elidedText(band.name, Qt::ElideRight, std::max(0.0, text.width())));
    }

    // Ruler.
    const QFont tickFont = Typography::monospacedFont(9);
    p.setFont(tickFont);
    const QFontMetricsF tickMetrics(tickFont);
    for (const DirectorRulerTick& tick : rulerTicks()) {
        const double x = w.position(tick.time);
        // The slack of 40 points keeps ticks just outside the window, whose centred labels may
        // still reach into it.
        if (x < -40 || x > w.width + 40)
            continue;
        p.setPen(QPen(white(0.30), 1));
        p.drawLine(QPointF(x, lane), QPointF(x, lane - 7));
        p.setPen(white(0.45));
        const double labelWidth = tickMetrics.horizontalAdvance(tick.label);
        // Centred on the tick, with its middle 8 points under the lane's lower edge. The extra
        // point of width allows for rounding in the text measurement.
        p.drawText(QRectF(x - labelWidth / 2, lane + 8 - tickMetrics.height() / 2, labelWidth + 1, tickMetrics.height()),
                   Qt::AlignCenter, tick.label);
    }
    p.setPen(QPen(white(0.12), 1));
    p.drawLine(QPointF(0, lane), QPointF(width(), lane));

    // Cue marks (one per half point: thousands of cues share the pixels), note dots.
    p.setPen(Qt::NoPen);
    // Marks begin at 22, below the top of the chip row at 4, and run down to the lane's edge: 24
    // points for a lane of 46.
    const double markHeight = std::max(lane - 22, 0.0);
    if (markHeight > 0) {
        QList<QRectF> marks;
        marks.reserve(m_cueMarks.size());
        // The start value lies left of the widget, so no visible mark can be mistaken for a
        // repeat.
        double lastX = -1;
        for (double time : m_cueMarks) {
            // Rounds to half points: 100.2 becomes 100.0 and 100.3 becomes 100.5. Times landing on
            // the same half point give one mark, so the number of rectangles is bound by the
            // width, not by the cue count.
            const double x = std::round(w.position(time) * 2) / 2;
            if (x == lastX)
                continue;
            lastX = x;
            marks.append(QRectF(x - 0.75, 22, 1.5, markHeight));
        }
        p.setBrush(white(0.35));
        // All marks go out in a single call, with one brush and no pen.
        p.drawRects(marks.constData(), int(marks.size()));
    }
    for (const auto& [time, colour] : m_dots) {
        p.setBrush(colour);
        p.drawEllipse(QPointF(w.position(time), lane - 6), 3.5, 3.5);
    }
}

// Makes a chip's image on first use and keeps it for later frames. The look is 0 for a coming
// cuepoint, 1 for the live one and 2 for a past one, as chosen in paintEvent.
const QImage& DirectorTimeline::chipImage(qsizetype index, int look) const
{
    // After setCuepointChips has cleared the list, the sizes differ and empty images are laid out
    // again, three for each chip.
    if (m_chipImages.size() != m_chips.size())
        m_chipImages = QList<std::array<QImage, 3>>(m_chips.size());
    QImage& image = m_chipImages[index][look];
    if (!image.isNull())
        return image;
    const QFont chipFont = Typography::systemFont(10, Typography::Weight::Semibold);
    const QFontMetricsF metrics(chipFont);
    const QString text = m_chips[index].text.isEmpty() ? QStringLiteral("\u2014") : m_chips[index].text;
    // The text gets at most 110 points. With 10 on either side that makes the 130 limit of the
    // next line, while a text of 50 gives a chip of 70.
    const double textWidth = std::min(metrics.horizontalAdvance(text), 130.0 - 2 - 4 - 6 - 8);
    const double chipWidth = std::min(130.0, 4 + 2 + 4 + textWidth + 6 + 4);
    const double chipHeight = std::max(12.0, metrics.height()) + 4;
    const bool live = look == 1;
    const bool lit = look != 0;
    const QColor colour = lit ? Palette::green() : white(0.85);
    const qreal ratio = devicePixelRatioF();
    // Allocated in device pixels and then marked with the ratio, so the drawing below works in
    // points and stays sharp on dense screens.
    image = QImage(QSize(int(std::ceil(chipWidth + 2 * kChipMargin)), int(std::ceil(chipHeight + 2 * kChipMargin))) * ratio,
                   QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The box sits inside the margin, and paintEvent subtracts the same margin when placing the
    // image. Scaled by 1.12, a 130-point capsule grows 7.8 points at each end and its thicker
    // outline a little over 1, together just under 9.
    const QRectF box(kChipMargin, kChipMargin, chipWidth, chipHeight);
    if (live) {
        const QPointF centre = box.center();
        // Moving the centre to the origin before scaling makes the chip grow evenly on all sides
        // instead of away from the top left.
        p.translate(centre);
        p.scale(1.12, 1.12);
        p.translate(-centre);
    }
    QPainterPath capsule;
    capsule.addRoundedRect(box, chipHeight / 2, chipHeight / 2);
    if (live) {
        // A green glow of about 6 points round the live chip.
        for (int ring = 3; ring >= 1; --ring) {
            // Drawn from the outermost ring inwards with opacities of 0.14, 0.175 and about 0.23.
            // They overlap, so the glow thickens towards the chip.
            QPainterPath glow;
            const QRectF outer = box.adjusted(-2.0 * ring, -2.0 * ring, 2.0 * ring, 2.0 * ring);
            glow.addRoundedRect(outer, outer.height() / 2, outer.height() / 2);
            p.fillPath(glow, Palette::withOpacity(Palette::green(), 0.7 / (ring + 2)));
        }
    }
    p.fillPath(capsule, Palette::withOpacity(colour, live ? 1.0 : lit ? 0.85 : 0.22));
    p.setPen(QPen(Palette::withOpacity(colour, live ? 1.0 : 0.5), live ? 2 : 1));
    p.drawPath(capsule);
    p.fillRect(QRectF(box.left() + 4, box.center().y() - 6, 2, 12), colour);
    p.setFont(chipFont);
    // Lit capsules are filled with green strongly enough to take black text; a coming one is a
    // faint tint and keeps the primary text colour.
    p.setPen(lit ? QColor(Qt::black) : Palette::primary());
    p.drawText(QRectF(box.left() + 10, box.top(), textWidth, chipHeight), Qt::AlignLeft | Qt::AlignVCenter,
               metrics.elidedText(text, Qt::ElideRight, textWidth));
    return image;
}

void DirectorTimeline::paintEvent(QPaintEvent*)
{
    const DirectorTimelineWindow w = window();
    const double lane = laneHeight();
    const QColor accent = Palette::accentBlue();

    // The layers under the chips change only with the window, the size and
    // the marks: while the window stands still (zoom 1) a frame only blits them.
    const qreal ratio = devicePixelRatioF();
    // Whatever paintStatic draws from must show in this key, be it through the window, the sizes
    // or the marks revision. An input left out would go on showing the old layer.
    const QString key = w.rulerKey() + QLatin1Char('|') + QString::number(height()) + QLatin1Char('|')
                        + QString::number(ratio) + QLatin1Char('|') + QString::number(m_marksRevision);
    if (key != m_staticKey || m_static.isNull()) {
        m_static = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        m_static.setDevicePixelRatio(ratio);
        m_static.fill(Qt::transparent);
        QPainter layer(&m_static);
        layer.setRenderHint(QPainter::Antialiasing);
        // Draws with the window taken above, and the layer's painter ends with this block, before
        // the image is put on screen.
        paintStatic(layer, w);
        m_staticKey = key;
    }
    QPainter p(this);
    p.drawImage(QPointF(0, 0), m_static);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // The clip inside the static layer belonged to another painter, so chips and playhead need
    // their own.
    p.setClipPath(background);

    // Cuepoint chips: each drawn once per state into a small image (kept
    // until the chips change), so a frame places images. A chip whose live
    // state changed fades from its earlier look into the new one.
    if (m_chipLooks.size() != m_chips.size())
        m_chipLooks = QList<ChipLook>(m_chips.size());
    bool liveChanged = false;
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        const DirectorCuepointState state = DirectorCuepointState::at(m_chips[i].time, m_playhead);
        // Live is tested first, so a cuepoint that is live shows as live even if its time has gone
        // by.
        const int look = state.live ? 1 : state.past ? 2 : 0;
        ChipLook& shown = m_chipLooks[i];
        // A negative look means the chip hasn't been painted before, so it appears without a fade.
        // Of the other changes, those into or out of live fade, while a seek that turns a coming
        // chip straight into a past one switches at once.
        if (shown.look >= 0 && shown.look != look && (shown.look == 1 || look == 1)) {
            shown.from = shown.look;
            liveChanged = true;
        }
        shown.look = look;
    }
    const int fadeMs = Motion::durationMs(Motion::easeOut(0.18));
    // With a fade length of 0 no animation starts and the new look is drawn directly.
    if (liveChanged && fadeMs > 0) {
        m_chipFade->stop();
        m_chipFade->setDuration(fadeMs);
        m_chipFade->start();
    }
    // One animation serves all chips, typically the one turning live together with the one it
    // replaces. A further change during the fade starts it again for the chips still in it.
    const bool fading = m_chipFade->state() == QAbstractAnimation::Running;
    const double progress = fading ? m_chipFade->currentValue().toDouble() : 1.0;
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        ChipLook& shown = m_chipLooks[i];
        if (!fading)
            shown.from = -1;
        // The image carries a margin for the live chip's 1.12 scale.
        const QPointF at(w.position(m_chips[i].time) - kChipMargin, 4 - kChipMargin);
        // Both looks are drawn over each other with opposite opacities: at a progress of 0.25 the
        // old one has 0.75 and the new one 0.25.
        if (shown.from >= 0 && progress < 1) {
            p.setOpacity(1 - progress);
            p.drawImage(at, chipImage(i, shown.from));
            p.setOpacity(progress);
            p.drawImage(at, chipImage(i, shown.look));
            // Opacity stays with the painter, so without this the chips after it and the playhead
            // would be drawn faded.
            p.setOpacity(1);
        } else {
            p.drawImage(at, chipImage(i, shown.look));
        }
    }

    // Played part and playhead: the picture's own time while playing.
    double t = m_playhead;
    // The player's time is asked for in each frame of playback. If it isn't finite, the stored
    // playhead stands in, and failing that 0.
    if (m_playing && m_playerTime) {
        const double picture = m_playerTime();
        t = std::isfinite(picture) ? picture : (std::isfinite(m_playhead) ? m_playhead : 0);
    }
    // A tiny length instead of 0 leaves a range to clamp to and puts the line at the start.
    const double d = m_duration > 0 ? m_duration : 0.001;
    // The finite test has to come first, since std::clamp passes NaN through.
    t = std::isfinite(t) ? std::clamp(t, 0.0, d) : 0.0;
    const double x = w.position(t);
    // The width is held at 0 when the playhead lies left of the window.
    p.fillRect(QRectF(0, 0, std::max(x, 0.0), lane), Palette::withOpacity(accent, 0.07));
    p.fillRect(QRectF(x - 1.25, 2, 2.5, std::max(lane - 4, 0.0)), accent);
}

void DirectorTimeline::seekTo(double x)
{
    emit seekRequested(timeAt(x));
}

void DirectorTimeline::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        seekTo(event->position().x());
}

void DirectorTimeline::mouseMoveEvent(QMouseEvent* event)
{
    // Dragging with the left button seeks continuously, one request for each move.
    if (event->buttons() & Qt::LeftButton)
        seekTo(event->position().x());
}

void DirectorTimeline::wheelEvent(QWheelEvent* event)
{
    // Ctrl and the wheel zoom as a pinch would, one step per notch.
    if (!(event->modifiers() & Qt::ControlModifier)) {
        // A plain wheel turn goes to the base class, which leaves it unaccepted, so a scroll area
        // around the timeline can use it.
        QWidget::wheelEvent(event);
        return;
    }
    // Qt reports 120 units for a usual notch. Two notches give 1.25 squared, about 1.56, and finer
    // wheels give fractions of a step.
    const double notches = event->angleDelta().y() / 120.0;
    // Taking the current zoom as the base makes the step relative to what is on screen, even
    // halfway through a reset.
    m_zoomAtGesture = m_zoom;
    pinch(std::pow(1.25, notches));
    endPinch();
    event->accept();
}

bool DirectorTimeline::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            m_zoomAtGesture = m_zoom;
            break;
        // pinch multiplies by the gesture base, so dividing by it first leaves the current zoom
        // times the change: with base 2, zoom 3 and a value of 0.1 the factor is 1.65 and the
        // result 3.3. The lower bound keeps the division away from zero.
        case Qt::ZoomNativeGesture:
            // Each event carries the change since the one before.
            pinch(m_zoom / std::max(m_zoomAtGesture, 1e-9) * (1 + gesture->value()));
            break;
        case Qt::EndNativeGesture:
            endPinch();
            break;
        default:
            break;
        }
        // Other native gestures are taken too and go no further.
        return true;
    }
    if (event->type() == QEvent::Gesture) {
        if (auto* pinchGesture = static_cast<QPinchGesture*>(static_cast<QGestureEvent*>(event)->gesture(Qt::PinchGesture))) {
            if (pinchGesture->state() == Qt::GestureStarted)
                m_zoomAtGesture = m_zoom;
            // The total factor counts from the start of the gesture, which fits a base that stays
            // fixed until endPinch.
            pinch(pinchGesture->totalScaleFactor());
            // A cancelled pinch keeps the zoom it had reached.
            if (pinchGesture->state() == Qt::GestureFinished || pinchGesture->state() == Qt::GestureCanceled)
                endPinch();
            return true;
        }
    }
    return QWidget::event(event);
}

// ---- Show-event strip ----

DirectorShowEventStrip::DirectorShowEventStrip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("directorShowEventStrip"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    auto* content = new QWidget(m_scroll);
    m_row = new QHBoxLayout(content);
    m_row->setContentsMargins(12, 6, 12, 6);
    m_row->setSpacing(6);
    // The stretch keeps the chips to the left and must stay the last item, as setEvents inserts in
    // front of it.
    m_row->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(255,255,255,30);"));
    column->addWidget(divider);
    setVisible(false);
}

void DirectorShowEventStrip::setEvents(const QList<ShowEvent>& events)
{
    QList<ShowEvent> sorted = events;
    // Events at the same video time stay in the order in which they were given.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ShowEvent& a, const ShowEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    // An unchanged list keeps its buttons. The second half also asks that chips exist exactly when
    // there are events; an empty list on a new strip ends here and leaves it hidden.
    if (sorted == m_events && !m_chips.isEmpty() == !sorted.isEmpty())
        return;
    m_events = sorted;
    // Deleting the buttons also takes them out of the row's layout, leaving just the stretch.
    qDeleteAll(m_chips);
    m_chips.clear();
    for (const ShowEvent& event : m_events) {
        auto* chip = new QPushButton(m_scroll->widget());
        chip->setFlat(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255,255,255,15); border-radius: 11px; }"));
        chip->setToolTip(plainToolTip(event.detail.isEmpty() ? QStringLiteral("Jump to ") + event.title + QLatin1Char('.')
                                                             : event.detail));
        auto* label = new QHBoxLayout(chip);
        label->setContentsMargins(8, 4, 8, 4);
        label->setSpacing(5);
        auto* flag = new PlainLabel(chip);
        flag->setPixmap(SymbolIcon::pixmap(QStringLiteral("flag.fill"), 10, Palette::orange(), devicePixelRatioF()));
        auto* title = new PlainLabel(event.title, chip);
        title->setFont(Typography::systemFont(10, Typography::Weight::Semibold));
        auto* code = new PlainLabel(event.ltcTimecode, chip);
        code->setFont(Typography::monospacedFont(9));
        code->setStyleSheet(QStringLiteral("color: rgba(255,255,255,150);"));
        for (QWidget* part : std::initializer_list<QWidget*>{flag, title, code}) {
            // The labels cover the button, so they let mouse events through; otherwise clicks on
            // the text wouldn't reach it.
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            label->addWidget(part);
        }
        // A push button sizes itself by its own text and icon, and this one has neither, so the
        // size comes from the layout inside it.
        chip->setMinimumWidth(label->sizeHint().width());
        chip->setMinimumHeight(label->sizeHint().height());
        // Copied for the lambda, which outlives the loop's reference to the event.
        const double time = event.videoTimestamp;
        connect(chip, &QPushButton::clicked, this, [this, time] { emit seekRequested(time); });
        m_row->insertWidget(m_row->count() - 1, chip);
        m_chips.append(chip);
    }
    m_scroll->setFixedHeight(m_events.isEmpty() ? 0 : m_row->sizeHint().height());
    setVisible(!m_events.isEmpty());
}

// ---- Countdown band ----

DirectorCountdownBand::DirectorCountdownBand(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("directorCountdownBand"));
    setFixedHeight(46);
    m_frames = new QTimer(this);
    m_frames->setInterval(kFrameInterval);
    m_frames->setTimerType(Qt::PreciseTimer);
    // Goes to refresh rather than update, so a tick that changes nothing visible costs no repaint.
    connect(m_frames, &QTimer::timeout, this, &DirectorCountdownBand::refresh);
    // A change of the time left rolls the changed digits upwards.
    m_digitRoll = new QVariantAnimation(this);
    m_digitRoll->setStartValue(0.0);
    m_digitRoll->setEndValue(1.0);
    m_digitRoll->setEasingCurve(Motion::easingCurve(Motion::easeOut(0.25)));
    connect(m_digitRoll, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

QColor DirectorCountdownBand::toneColor(DirectorCountdownState::Tone tone)
{
    switch (tone) {
    case DirectorCountdownState::Tone::go:
        return Palette::green();
    case DirectorCountdownState::Tone::near:
        return Palette::red();
    case DirectorCountdownState::Tone::soon:
        return Palette::orange();
    case DirectorCountdownState::Tone::far:
        return Palette::accentBlue();
    case DirectorCountdownState::Tone::none:
        break;
    }
    // Tone::none ends here, as would a value outside the enum.
    return Palette::white();
}

void DirectorCountdownBand::setBeat(const std::optional<QString>& cueNumber, const QString& cueLabel, bool isCuepoint,
                                    std::optional<double> targetTime, const QString& idleText)
{
    const bool same = cueNumber == m_cueNumber && cueLabel == m_cueLabel && isCuepoint == m_isCuepoint
                      && targetTime == m_target && idleText == m_idleText;
    if (same) {
        // The same beat given again still has its time brought up to date, and its digits may
        // roll.
        refresh();
        return;
    }
    m_cueNumber = cueNumber;
    m_cueLabel = cueLabel;
    m_isCuepoint = isCuepoint;
    m_target = targetTime;
    m_idleText = idleText;
    // Set directly instead of through refresh, so the change to another beat starts no roll.
    m_state = DirectorCountdownState::at(m_cueNumber, m_target, now());
    update();
}

void DirectorCountdownBand::setClock(std::function<double()> pictureTime, std::function<double()> publishedTime)
{
    m_pictureTime = std::move(pictureTime);
    m_publishedTime = std::move(publishedTime);
    refresh();
}

void DirectorCountdownBand::setPlaying(bool playing)
{
    if (playing)
        m_frames->start();
    else
        m_frames->stop();
    // Brings the band up to date at once on either change, without waiting for a tick or after the
    // last one.
    refresh();
}

double DirectorCountdownBand::now() const
{
    const double picture = m_pictureTime ? m_pictureTime() : std::numeric_limits<double>::quiet_NaN();
    // The picture's time comes first. When it is missing or not finite, the published time is
    // used, and 0 if there is no clock at all.
    if (std::isfinite(picture))
        return picture;
    return m_publishedTime ? m_publishedTime() : 0.0;
}

void DirectorCountdownBand::refresh()
{
    const DirectorCountdownState state = DirectorCountdownState::at(m_cueNumber, m_target, now());
    // Runs on each tick, but the band is repainted only when its kind, tone or time text differs.
    if (state.kind == m_state.kind && state.tone == m_state.tone && state.timeText == m_state.timeText) {
        m_state = state;
        return;
    }
    const int rollMs = Motion::durationMs(Motion::easeOut(0.25));
    // Digits roll in place, so both texts need the same length: going from five characters to four
    // switches at once, as does a change from or to idle.
    if (rollMs > 0 && state.kind != DirectorCountdownState::Kind::idle
        && m_state.kind != DirectorCountdownState::Kind::idle && state.timeText != m_state.timeText
        && state.timeText.size() == m_state.timeText.size()) {
        // Has to be saved before m_state is replaced below, as the roll draws the old digits
        // leaving.
        m_previousTimeText = m_state.timeText;
        m_digitRoll->stop();
        m_digitRoll->setDuration(rollMs);
        m_digitRoll->start();
    }
    m_state = state;
    update();
}

QString DirectorCountdownBand::text() const
{
    // The band's content as one string, in the order in which it is painted from badge to time,
    // except that the time comes last here too.
    if (m_state.kind == DirectorCountdownState::Kind::idle)
        return m_idleText;
    QStringList parts{m_state.kind == DirectorCountdownState::Kind::go ? QStringLiteral("GO") : QStringLiteral("STANDBY"),
                      m_cueNumber.value_or(QString())};
    if (!m_cueLabel.isEmpty())
        parts << m_cueLabel;
    parts << m_state.timeText;
    return parts.join(QLatin1Char(' '));
}

QColor DirectorCountdownBand::bandColor() const
{
    return toneColor(m_state.tone);
}

void DirectorCountdownBand::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath band;
    band.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    const QRectF inner = QRectF(rect()).adjusted(14, 0, -14, 0);
    if (m_state.kind == DirectorCountdownState::Kind::idle) {
        p.fillPath(band, white(0.04));
        p.setFont(Typography::systemFont(13, Typography::Weight::Medium));
        p.setPen(Palette::secondary());
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, m_idleText);
        // The idle band has no outline, badge or time, just its text.
        return;
    }
    const QColor colour = bandColor();
    const bool go = m_state.kind == DirectorCountdownState::Kind::go;
    p.fillPath(band, Palette::withOpacity(colour, m_state.fillOpacity));
    p.setPen(QPen(Palette::withOpacity(colour, 0.35), 1));
    p.drawPath(band);

    // The state badge.
    QFont badgeFont = Typography::systemFont(15, Typography::Weight::Heavy);
    badgeFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    const QString badge = go ? QStringLiteral("GO") : QStringLiteral("STANDBY");
    const QFontMetricsF badgeMetrics(badgeFont);
    // Leaves 10 points beside the word and 4 above and below it.
    const QSizeF badgeSize(badgeMetrics.horizontalAdvance(badge) + 20, badgeMetrics.height() + 8);
    QRectF badgeBox(inner.left(), inner.center().y() - badgeSize.height() / 2, badgeSize.width(), badgeSize.height());
    QPainterPath capsule;
    capsule.addRoundedRect(badgeBox, badgeBox.height() / 2, badgeBox.height() / 2);
    p.fillPath(capsule, go ? colour : Palette::withOpacity(colour, 0.16));
    p.setFont(badgeFont);
    p.setPen(go ? QColor(Qt::black) : colour);
    p.drawText(badgeBox, Qt::AlignCenter, badge);

    // The time left, at the trailing edge.
    const QFont timeFont = Typography::monospacedFont(26, Typography::Weight::Bold);
    // Measured before the beat is drawn, because the time keeps its full width and the beat gets
    // what is left.
    const double timeWidth = QFontMetricsF(timeFont).horizontalAdvance(m_state.timeText);
    p.setFont(timeFont);
    p.setPen(colour);
    const QRectF timeBox(inner.right() - timeWidth, inner.top(), timeWidth + 1, inner.height());
    // The lengths are compared again here, since the time text can change during a roll; then the
    // new text is drawn plainly.
    const bool rolling = m_digitRoll->state() == QAbstractAnimation::Running
                         && m_previousTimeText.size() == m_state.timeText.size();
    if (!rolling) {
        p.drawText(timeBox, Qt::AlignRight | Qt::AlignVCenter, m_state.timeText);
    } else {
        paintRollingText(p, timeBox, m_previousTimeText, m_state.timeText, m_digitRoll->currentValue().toDouble());
    }

    // The beat between them.
    double x = badgeBox.right() + 14;
    // The beat ends 14 points before the time. Symbol, number and label use up this space from the
    // left, so the label is the first to give way.
    const double limit = inner.right() - timeWidth - 14;
    if (m_isCuepoint) {
        SymbolIcon::paint(p, QRectF(x, inner.center().y() - 9, 18, 18), QStringLiteral("megaphone.fill"), Palette::green());
        x += 18 + 8;
    }
    const QFont numberFont = Typography::monospacedFont(22, Typography::Weight::Bold);
    const QFontMetricsF numberMetrics(numberFont);
    // The number is shortened to the room left, and x then moves on by the shortened width so that
    // the label follows it closely.
    const QString number = numberMetrics.elidedText(m_cueNumber.value_or(QString()), Qt::ElideRight, std::max(0.0, limit - x));
    p.setFont(numberFont);
    p.setPen(Palette::primary());
    p.drawText(QRectF(x, inner.top(), std::max(0.0, limit - x), inner.height()), Qt::AlignLeft | Qt::AlignVCenter, number);
    x += numberMetrics.horizontalAdvance(number) + 8;
    // With no room after the number the label is left out altogether.
    if (!m_cueLabel.isEmpty() && x < limit) {
        const QFont labelFont = Typography::systemFont(15, Typography::Weight::Medium);
        p.setFont(labelFont);
        p.setPen(Palette::secondary());
        p.drawText(QRectF(x, inner.top(), limit - x, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(labelFont).elidedText(m_cueLabel, Qt::ElideRight, limit - x));
    }
}

// ---- Timecode chip and follower ----

DirectorTimecodeChip::DirectorTimecodeChip(AppState& state, TimecodeClock& clock, QWidget* parent)
    : QWidget(parent), m_state(&state), m_clock(&clock)
{
    setObjectName(QStringLiteral("directorTimecodeChip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(6);
    m_dot = new PlainLabel(this);
    m_dot->setFixedSize(7, 7);
    m_reading = new PlainLabel(this);
    m_reading->setFont(Typography::monospacedDigitFont(12, Typography::Weight::Semibold));
    m_rate = new PlainLabel(this);
    m_rate->setFont(Typography::systemFont(10));
    m_word = new PlainLabel(this);
    m_word->setFont(Typography::systemFont(10));
    for (QWidget* part : std::initializer_list<QWidget*>{m_dot, m_reading, m_rate, m_word})
        row->addWidget(part, 0, Qt::AlignVCenter);
    // Any of the four changes rebuilds the whole chip, so the reading, colour and words belong to
    // the same moment.
    connect(&clock, &TimecodeClock::currentLTCChanged, this, &DirectorTimecodeChip::refresh);
    connect(&state, &AppState::ltcStatusChanged, this, &DirectorTimecodeChip::refresh);
    connect(&state, &AppState::detectedFpsChanged, this, &DirectorTimecodeChip::refresh);
    connect(&state, &AppState::timecodeSourceChanged, this, &DirectorTimecodeChip::refresh);
    refresh();
}

QColor DirectorTimecodeChip::statusColor(LTCStatus status)
{
    switch (status) {
    case LTCStatus::locked:
        return QColor::fromRgbF(0.2, 0.9, 0.2);
    case LTCStatus::weakSignal:
        return QColor::fromRgbF(1.0, 0.8, 0.0);
    case LTCStatus::noSignal:
        break;
    }
    // Red stands for no signal and for any value the switch doesn't name.
    return QColor::fromRgbF(0.95, 0.15, 0.15);
}

void DirectorTimecodeChip::refresh()
{
    if (!m_state || !m_clock)
        return;
    // The source's name comes from the same function as the timecode source pill, passed in so the
    // texts agree.
    m_parts = DirectorTimecodeChipText::of(m_state->ltcStatus(), m_state->detectedFps(), m_state->timecodeSource(),
                                           &TimecodeSourcePill::label);
    m_dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(Palette::cssRgba(dotColor())));
    m_reading->setText(m_clock->currentLTC());
    m_reading->setStyleSheet(QStringLiteral("color: %1;").arg(
        Palette::cssRgba(m_parts.primaryReading ? Palette::primary() : Palette::secondary())));
    m_rate->setText(m_parts.rateText.value_or(QString()));
    // A hidden label takes no space in the row, so no gap is left when there is no rate.
    m_rate->setVisible(m_parts.rateText.has_value());
    m_rate->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::secondary())));
    m_word->setText(m_parts.word);
    m_word->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::secondary())));
}

QColor DirectorTimecodeChip::dotColor() const
{
    // Without an app state the dot shows the no-signal colour.
    return m_state ? statusColor(m_state->ltcStatus()) : statusColor(LTCStatus::noSignal);
}

QString DirectorTimecodeChip::text() const
{
    QStringList parts{m_reading->text()};
    if (m_parts.rateText)
        parts << *m_parts.rateText;
    parts << m_parts.word;
    return parts.join(QLatin1Char(' '));
}

void DirectorTimecodeChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    // Painted by the chip itself, underneath its child labels.
    p.fillPath(capsule, QColor::fromRgbF(0, 0, 0, 0.25));
}

DirectorTimecodeFollower::DirectorTimecodeFollower(TimecodeClock& clock, std::function<void(const QString&)> onTick,
                                                   QObject* parent)
    : QObject(parent), m_clock(&clock), m_last(clock.currentLTC()), m_onTick(std::move(onTick))
{
    // The follower is the connection's context, so the callback ends with it. Its last reading
    // starts as the clock's current one, so the callback first runs on a later change.
    connect(&clock, &TimecodeClock::currentLTCChanged, this, [this] {
        if (!m_clock)
            return;
        const QString reading = m_clock->currentLTC();
        // A signal that brings the same reading again isn't passed on.
        if (reading == m_last)
            return;
        // Stored before the callback runs, so a callback that sets off the signal again with the
        // same reading doesn't call itself.
        m_last = reading;
        if (m_onTick)
            m_onTick(reading);
    });
}

}  // namespace corvallet
