/*
 * Paints and assembles the small widgets the comparison pages are made of: boxes, struck-out
 * labels, dots, dividers, difference capsules and two kinds of bar. The CompareBox setters store a
 * value and request a repaint, and the paint methods work out their geometry from the current
 * widget size. Bars and capsules get their figures in the constructor, and the bar geometry is
 * kept in functions that take sizes and seconds as arguments. Negative differences point down or
 * run to the left, positive ones point up or run to the right.
 */
#include "ui/compare/CompareViewParts.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/StyledLabel.h"

#include "ui/compare/CompareFormat.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace corvallet {

CompareBox::CompareBox(QWidget* parent) : QWidget(parent) {}

// An invalid colour means "don't paint", so passing a default QColor() removes the fill. The
// outline and the leading bar follow the same rule.
void CompareBox::setFill(const QColor& color)
{
    m_fill = color;
    update();
}

void CompareBox::setOutline(const QColor& color)
{
    m_outline = color;
    update();
}

void CompareBox::setRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void CompareBox::setCapsule(bool capsule)
{
    m_capsule = capsule;
    update();
}

void CompareBox::setLeadingBar(const QColor& color)
{
    m_leadingBar = color;
    update();
}

void CompareBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    // A capsule uses half its current height, 10 for a box 20 pixels high, and ignores the value
    // from setRadius. Reading the height at paint time keeps the ends round after a resize.
    const qreal radius = m_capsule ? r.height() / 2 : m_radius;
    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    if (m_fill.isValid())
        p.fillPath(shape, m_fill);
    if (m_leadingBar.isValid()) {
        // Clipping to the rounded shape makes the 3 pixel bar follow the left corners. Without
        // save and restore the clip would also cut into the outline drawn next.
        p.save();
        p.setClipPath(shape);
        p.fillRect(QRectF(0, 0, 3, r.height()), m_leadingBar);
        p.restore();
    }
    if (m_outline.isValid()) {
        // A 1 pixel pen is centred on its path, so moving the path in by half a pixel keeps the
        // whole line inside the widget. The radius shrinks by the same 0.5 but not below 0, which
        // covers square boxes.
        const QRectF edge = r.adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(m_outline, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(edge, std::max<qreal>(0, radius - 0.5), std::max<qreal>(0, radius - 0.5));
    }
}

StruckLabel::StruckLabel(const QString& text, const QColor& lineColor, QWidget* parent)
    : PlainLabel(parent), m_lineColor(lineColor)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setWordWrap(true);
}

void StruckLabel::paintEvent(QPaintEvent* event)
{
    // The text is painted first so that the strokes lie on top. QLabel doesn't expose the
    // positions of its lines, so the text is laid out again below with the same font and content
    // width, giving one stroke per line.
    QLabel::paintEvent(event);
    const QRect area = contentsRect();
    QTextLayout layout(text(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    QList<QLineF> strokes;
    // Half the x-height above the baseline runs through the middle of the small letters. With an
    // x-height of 6 and a baseline at 20, the stroke is drawn at 17.
    const qreal middle = QFontMetricsF(font()).xHeight() / 2;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(area.width());
        line.setPosition(QPointF(0, y));
        const qreal baseline = area.top() + y + line.ascent();
        // The natural width covers just the text of this line, so a short last line isn't struck
        // through to the label's right edge.
        strokes.append(QLineF(area.left() + line.x(), baseline - middle,
                              area.left() + line.x() + line.naturalTextWidth(), baseline - middle));
        y += line.height();
    }
    layout.endLayout();
    // Opened only after QLabel has finished, because a widget can't have two active painters at
    // once.
    QPainter p(this);
    p.setPen(QPen(m_lineColor, 1));
    for (const QLineF& stroke : strokes)
        p.drawLine(stroke);
}

namespace CompareParts {

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent, const QString& objectName)
{
    return styledLabel(text, font, color, parent, objectName);
}

QFont capsFont(qreal size, qreal letterSpacing)
{
    QFont f = Typography::monospacedFont(size, Typography::Weight::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

namespace {

class CompareDot : public QWidget {
public:
    CompareDot(qreal diameter, const QColor& color, QWidget* parent) : QWidget(parent), m_color(color)
    {
        // Widget sizes are whole pixels, so the side is rounded up to avoid cutting the circle: a
        // diameter of 8.5 gives a 9 pixel widget.
        const int side = int(std::ceil(diameter));
        setFixedSize(side, side);
        m_diameter = diameter;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QRectF(0, 0, m_diameter, m_diameter));
    }

private:
    QColor m_color;
    qreal m_diameter = 0;
};

class CompareLine : public QWidget {
public:
    CompareLine(const QColor& color, QWidget* parent) : QWidget(parent), m_color(color) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

}  // namespace

QWidget* dot(qreal diameter, const QColor& color, QWidget* parent)
{
    auto* d = new CompareDot(diameter, color, parent);
    d->setObjectName(QStringLiteral("compareDot"));
    return d;
}

QWidget* divider(qreal opacity, QWidget* parent)
{
    return new CompareLine(Palette::withOpacity(Palette::separator(), opacity), parent);
}

QString signedDurationText(double difference)
{
    // The sign is written separately, so the duration is formatted from the absolute value. Zero
    // gets a plus, and negative values use the true minus character instead of a hyphen: -90
    // becomes that sign followed by the text for 90 s.
    return (difference < 0 ? QString(QChar(0x2212)) : QStringLiteral("+")) + CompareFormat::durationText(std::fabs(difference));
}

}  // namespace CompareParts

// One colour, chosen from the difference, serves the symbol, the text and, at 0.14 opacity, the
// fill. The fixed size policy keeps layouts from stretching the capsule beyond its content.
DeltaCapsule::DeltaCapsule(double difference, const QString& word, QWidget* parent)
    : CompareBox(parent), m_symbol(symbolName(difference)), m_color(CompareFormat::deltaColor(difference))
{
    setObjectName(QStringLiteral("deltaCapsule"));
    setCapsule(true);
    setFill(Palette::withOpacity(m_color, 0.14));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 3, 9, 3);
    row->setSpacing(4);
    auto* symbol = new PlainLabel(this);
    symbol->setPixmap(SymbolIcon::pixmap(m_symbol, SymbolIcon::boxSizeForPointSize(8), m_color, devicePixelRatioF()));
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    m_text = CompareParts::label(text(difference, word),
                                 Typography::monospacedDigitFont(11.5, Typography::Weight::Semibold), m_color, this);
    row->addWidget(m_text, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString DeltaCapsule::symbolName(double difference)
{
    if (difference < 0)
        return QStringLiteral("arrow.down");
    if (difference > 0)
        return QStringLiteral("arrow.up");
    return QStringLiteral("equal");
}

// The sign is dropped here; the symbol shows the direction. An empty word adds no trailing space.
QString DeltaCapsule::text(double difference, const QString& word)
{
    QString t = CompareFormat::durationText(std::fabs(difference));
    if (!word.isEmpty())
        t += QLatin1Char(' ') + word;
    return t;
}

QString DeltaCapsule::text() const
{
    return m_text->text();
}

SegmentBar::SegmentBar(const QString& letter, const QColor& color, std::optional<double> seconds, double scaleMax,
                       QWidget* parent)
    : QWidget(parent), m_letter(letter), m_color(color), m_seconds(seconds), m_scaleMax(std::max(1.0, scaleMax))
{
    setObjectName(QStringLiteral("segmentBar"));
    setFixedHeight(15);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double SegmentBar::barWidth(double boxWidth, std::optional<double> seconds, double scaleMax)
{
    const double v = seconds.value_or(0);
    const double scale = std::max(1.0, scaleMax);
    return std::max(3.0, (boxWidth - 84) * (v / scale));
}

QRectF SegmentBar::barRect() const
{
    // The bar starts after the 12 pixel letter box, which paintEvent draws with the same number,
    // and a gap of 8.
    return QRectF(12 + 8, (height() - 14) / 2.0, barWidth(width(), m_seconds, m_scaleMax), 14);
}

QString SegmentBar::timeText() const
{
    return m_seconds ? CompareFormat::durationText(*m_seconds) : QStringLiteral("\u2014");
}

QSize SegmentBar::sizeHint() const
{
    return {240, 15};
}

QSize SegmentBar::minimumSizeHint() const
{
    return {90, 15};
}

void SegmentBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(Typography::monospacedFont(9, Typography::Weight::Bold));
    p.setPen(m_color);
    p.drawText(QRectF(0, 0, 12, height()), Qt::AlignCenter, m_letter);
    const QRectF bar = barRect();
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    gradient.setColorAt(0, m_color);
    gradient.setColorAt(1, Palette::withOpacity(m_color, 0.7));
    QPainterPath shape;
    // Limited to half the width, so the 3 pixel stub gets a radius of 1.5 instead of 4.
    const qreal radius = std::min<qreal>(4, bar.width() / 2);
    shape.addRoundedRect(bar, radius, radius);
    p.fillPath(shape, gradient);
    p.setFont(Typography::monospacedFont(10.5));
    p.setPen(Palette::secondary());
    // The time follows the end of the bar. On a narrow widget the remaining width could become
    // negative, hence the floor of 0.
    p.drawText(QRectF(bar.right() + 8, 0, std::max<qreal>(0, width() - bar.right() - 8), height()),
               Qt::AlignLeft | Qt::AlignVCenter, timeText());
}

DivergingDeltaBar::DivergingDeltaBar(double difference, QWidget* parent) : QWidget(parent), m_difference(difference)
{
    setObjectName(QStringLiteral("divergingDeltaBar"));
    setFixedHeight(12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Zero lies in the centre. At a width of 200, a difference of half kFullScaleSeconds gives a
// length of 50, from 50 to 100 if negative and from 100 to 150 if positive. Larger differences
// stop at the edge, so the bar can't leave its track.
QRectF DivergingDeltaBar::barRect(double width, double height, double difference)
{
    const double half = width * 0.5;
    const double length = std::min(half, std::fabs(difference) / kFullScaleSeconds * half);
    const double top = (height - 10) / 2.0;
    if (difference < 0)
        return QRectF(half - length, top, length, 10);
    return QRectF(half, top, length, 10);
}

QColor DivergingDeltaBar::barColor() const
{
    // Zero would count as red, but paintEvent skips a bar without width, so that colour isn't
    // seen.
    return m_difference < 0 ? CompareFormat::green() : CompareFormat::red();
}

void DivergingDeltaBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal h = height();
    QPainterPath track;
    track.addRoundedRect(QRectF(0, (h - 10) / 2.0, w, 10), 3, 3);
    p.fillPath(track, Palette::withOpacity(Palette::secondary(), 0.12));
    // The centre mark uses the full height of 12, so it stands out by 1 pixel above and below the
    // 10 pixel track.
    p.fillRect(QRectF(w / 2 - 0.5, 0, 1, h), Palette::withOpacity(Palette::secondary(), 0.35));
    const QRectF bar = barRect();
    if (bar.width() > 0) {
        QPainterPath shape;
        const qreal radius = std::min<qreal>(3, bar.width() / 2);
        shape.addRoundedRect(bar, radius, radius);
        p.fillPath(shape, barColor());
    }
}

}  // namespace corvallet
