/*
 * Draws a row of segments with at most one selected and lets the person choose by mouse or arrow
 * keys. Mouse and keys go through userSelect, which checks that the choice is allowed and then
 * calls setCurrentIndex, the path that program changes take directly. Painting, hit testing and
 * the sliding indicator all take their geometry from segmentRect, so they agree on where a segment
 * lies. Segment widths are worked out afresh from the font and the widget's size, not stored.
 */
#include "SegmentedControl.h"
#include "ui/kit/PlainToolTip.h"

#include "Motion.h"
#include "Palette.h"
#include "SymbolIcon.h"
#include "Typography.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVariantAnimation>

namespace corvallet {

namespace {
// Space between the widget's edge and the segments, on all four sides.
constexpr qreal kInset = 2;
// Room on each side of a segment's content.
constexpr qreal kPad = 10;
constexpr int kSymbolSize = 14;
}  // namespace

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent)
{
    // Focus comes from Tab and not from a click, so clicking does not bring up the focus ring.
    setFocusPolicy(Qt::TabFocus);
    // Without tracking, moves arrive only while a button is down, and hover and tooltips would not
    // follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setFont(Typography::systemFont(12, Typography::Weight::Medium));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_selected = QColor(255, 255, 255, 56);
    m_anim = new QVariantAnimation(this);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_indicator = v.toRectF();
        update();
    });
    connect(m_anim, &QVariantAnimation::finished, this, [this] {
        // A null rectangle means the indicator is at rest; painting then takes the selected
        // segment's own rectangle, which follows a resize.
        m_indicator = QRectF();
        update();
    });
}

SegmentedControl::SegmentedControl(const QStringList& titles, QWidget* parent) : SegmentedControl(parent)
{
    for (int i = 0; i < titles.size(); ++i)
        addSegment(titles[i], i);
}

void SegmentedControl::setSegments(const QList<Segment>& segments)
{
    m_segments = segments;
    // The selection is kept by index, not by tag, and one past the new end is dropped without a
    // signal.
    if (m_current >= count())
        m_current = -1;
    updateGeometry();
    update();
}

void SegmentedControl::addSegment(const Segment& segment)
{
    m_segments.append(segment);
    updateGeometry();
    update();
}

void SegmentedControl::addSegment(const QString& title, const QVariant& tag)
{
    Segment s;
    s.title = title;
    // Without a tag a segment takes its position, counted before it is appended: the third one
    // gets 2.
    s.tag = tag.isValid() ? tag : QVariant(count());
    addSegment(s);
}

void SegmentedControl::setSegmentEnabled(int index, bool enabled)
{
    if (index < 0 || index >= count())
        return;
    m_segments[index].enabled = enabled;
    update();
}

QVariant SegmentedControl::currentTag() const
{
    return m_current >= 0 && m_current < count() ? m_segments[m_current].tag : QVariant();
}

int SegmentedControl::indexOfTag(const QVariant& tag) const
{
    for (int i = 0; i < count(); ++i) {
        if (m_segments[i].tag == tag)
            return i;
    }
    return -1;
}

void SegmentedControl::setCurrentTag(const QVariant& tag)
{
    setCurrentIndex(indexOfTag(tag));
}

void SegmentedControl::setCurrentIndex(int index)
{
    // Any index out of range means no selection, so setCurrentTag with an unknown tag clears it.
    if (index < -1 || index >= count())
        index = -1;
    if (index == m_current)
        return;
    const int previous = m_current;
    // Set before the signal goes out, so a slot that asks for the current index or tag gets the
    // new one.
    m_current = index;
    animateIndicator(previous, index);
    update();
    emit currentIndexChanged(index);
}

void SegmentedControl::setEqualWidths(bool equal)
{
    m_equal = equal;
    updateGeometry();
    update();
}

void SegmentedControl::setSelectedColor(const QColor& color)
{
    m_selected = color;
    update();
}

void SegmentedControl::setControlHeight(int height)
{
    m_height = height;
    updateGeometry();
}

// A symbol with a title 30 wide needs 14 + 4 + 30 + 20 = 68; the gap of 4 is added only when both
// are there.
qreal SegmentedControl::contentWidth(const Segment& segment) const
{
    const QFontMetricsF fm(font());
    qreal w = 0;
    if (!segment.symbol.isEmpty())
        w += kSymbolSize;
    if (!segment.title.isEmpty())
        w += (w > 0 ? 4 : 0) + fm.horizontalAdvance(segment.title);
    return w + 2 * kPad;
}

QSize SegmentedControl::sizeHint() const
{
    qreal total = 0;
    qreal widest = 0;
    for (const Segment& s : m_segments) {
        const qreal w = contentWidth(s);
        total += w;
        widest = std::max(widest, w);
    }
    // Equal segments must all fit the widest: contents of 40 and 60 ask for 120, not 100, before
    // the inset is added.
    if (m_equal)
        total = widest * count();
    return QSize(static_cast<int>(std::ceil(total + 2 * kInset)), m_height);
}

QSize SegmentedControl::minimumSizeHint() const
{
    return QSize(count() * 24, m_height);
}

// The widths add up to `total`. Contents of 40 and 60 in a total of 150 get 60 and 90, or 75 each
// with equal widths.
QList<qreal> SegmentedControl::segmentWidths(qreal total) const
{
    QList<qreal> widths;
    if (count() == 0)
        return widths;
    if (m_equal) {
        for (int i = 0; i < count(); ++i)
            widths.append(total / count());
        return widths;
    }
    qreal natural = 0;
    for (const Segment& s : m_segments)
        natural += contentWidth(s);
    // Spread extra or missing room in proportion to each segment's content.
    for (const Segment& s : m_segments)
        widths.append(natural > 0 ? contentWidth(s) * total / natural : total / count());
    return widths;
}

QRectF SegmentedControl::segmentRect(int index) const
{
    if (index < 0 || index >= count())
        return {};
    const QRectF track = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
    const QList<qreal> widths = segmentWidths(track.width());
    qreal x = track.left();
    for (int i = 0; i < index; ++i)
        x += widths[i];
    return QRectF(x, track.top(), widths[index], track.height());
}

int SegmentedControl::segmentAt(const QPoint& pos) const
{
    for (int i = 0; i < count(); ++i) {
        if (segmentRect(i).contains(pos))
            return i;
    }
    return -1;
}

void SegmentedControl::animateIndicator(int from, int to)
{
    m_anim->stop();
    // Stopping an animation before its end does not emit finished, so the old rectangle is cleared
    // here; otherwise the early return below would leave the indicator halfway.
    m_indicator = QRectF();
    const int duration = Motion::durationMs(Motion::easeInOut020());
    // A slide needs a segment at both ends and a visible control; otherwise the selection simply
    // appears at its new place.
    if (duration <= 0 || from < 0 || to < 0 || !isVisible())
        return;
    m_anim->setDuration(duration);
    m_anim->setEasingCurve(Motion::easingCurve(Motion::easeInOut020()));
    m_anim->setStartValue(segmentRect(from));
    m_anim->setEndValue(segmentRect(to));
    m_anim->start();
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Capped at half the height, so a low control gets round ends.
    const qreal radius = std::min(7.0, track.height() / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::controlFill());
    p.drawRoundedRect(track, radius, radius);

    if (m_current >= 0) {
        const QRectF sel = m_indicator.isValid() ? m_indicator : segmentRect(m_current);
        p.setBrush(isEnabled() ? m_selected : Palette::withOpacity(m_selected, 0.5));
        p.drawRoundedRect(sel, radius - 1.5, radius - 1.5);
    }
    // Separators between unselected neighbours.
    p.setPen(QPen(Palette::separator(), 1));
    for (int i = 1; i < count(); ++i) {
        // No line touches the selected segment: with four segments and index 1 selected, only the
        // line before index 3 is drawn.
        if (i == m_current || i - 1 == m_current)
            continue;
        const QRectF r = segmentRect(i);
        p.drawLine(QPointF(r.left(), r.top() + 5), QPointF(r.left(), r.bottom() - 5));
    }

    const QFontMetricsF fm(font());
    for (int i = 0; i < count(); ++i) {
        const Segment& s = m_segments[i];
        const QRectF r = segmentRect(i);
        const bool enabled = isEnabled() && s.enabled;
        // Later rules win: a disabled segment is dimmed even when selected, and the pressed fade
        // applies to whatever colour was chosen before it.
        QColor fg = i == m_current ? Palette::white() : Palette::primary();
        if (i == m_hover && i != m_current && enabled)
            fg = Palette::white();
        if (!enabled)
            fg = Palette::tertiary();
        if (i == m_pressed && enabled)
            fg = Palette::withOpacity(fg, 0.7);
        const qreal textW = s.title.isEmpty() ? 0 : fm.horizontalAdvance(s.title);
        const qreal symW = s.symbol.isEmpty() ? 0 : kSymbolSize;
        const qreal gap = (textW > 0 && symW > 0) ? 4 : 0;
        // Symbol, gap and title are centred as one group: 14 + 4 + 30 is 48, so it starts 24 left
        // of the centre.
        qreal x = r.center().x() - (textW + symW + gap) / 2;
        if (symW > 0) {
            SymbolIcon::paint(p, QRectF(x, r.center().y() - kSymbolSize / 2.0, kSymbolSize, kSymbolSize), s.symbol, fg);
            x += symW + gap;
        }
        if (textW > 0) {
            p.setPen(fg);
            p.setFont(font());
            const QString elided = fm.elidedText(s.title, Qt::ElideRight, r.width() - 8);
            p.drawText(QRectF(x, r.top(), std::min(textW, r.width() - 8), r.height()), Qt::AlignVCenter | Qt::AlignLeft, elided);
        }
    }
    if (hasFocus()) {
        p.setPen(QPen(Palette::withOpacity(Palette::accent(), 0.8), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(1, 1, -1, -1), radius, radius);
    }
}

void SegmentedControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A press only remembers the segment; the choice is made on release.
    m_pressed = segmentAt(event->position().toPoint());
    update();
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const int at = segmentAt(event->position().toPoint());
    const int pressed = m_pressed;
    m_pressed = -1;
    // Releasing on another segment cancels the click. The check for at >= 0 keeps a press and
    // release outside all segments, both -1, from counting as a match.
    if (at >= 0 && at == pressed)
        userSelect(at);
    update();
}

void SegmentedControl::mouseMoveEvent(QMouseEvent* event)
{
    const int at = segmentAt(event->position().toPoint());
    // The widget has one tooltip, so it is swapped as the pointer crosses into another segment.
    if (at != m_hover) {
        m_hover = at;
        setToolTip(plainToolTip(at >= 0 ? m_segments[at].toolTip : QString()));
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void SegmentedControl::leaveEvent(QEvent* event)
{
    m_hover = -1;
    update();
    QWidget::leaveEvent(event);
}

void SegmentedControl::keyPressEvent(QKeyEvent* event)
{
    const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    if (step == 0)
        return QWidget::keyPressEvent(event);
    // Disabled segments are stepped over and the ends do not wrap. With nothing selected, Right
    // starts at index 0, while Left starts at -2 and does nothing.
    for (int i = m_current + step; i >= 0 && i < count(); i += step) {
        if (m_segments[i].enabled) {
            userSelect(i);
            break;
        }
    }
}

void SegmentedControl::userSelect(int index)
{
    // These checks bind only the person; setCurrentIndex can still select a disabled segment.
    if (index < 0 || index >= count() || !m_segments[index].enabled || !isEnabled())
        return;
    // Compared first, because setCurrentIndex overwrites m_current. activated follows
    // currentIndexChanged and is not sent for choosing the selected segment again.
    const bool changed = index != m_current;
    setCurrentIndex(index);
    if (changed)
        emit activated(index);
}

}  // namespace corvallet
