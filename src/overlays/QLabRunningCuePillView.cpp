/*
 * Works out and draws one pill for a running cue, with functions that take the cue and the current
 * time and keep nothing about it between calls. The time run feeds the share, the time text and
 * the bar, and the share picks the accent colour of the time and the progress line. Painting goes
 * from the body through the label row and the progress line to the flash, so later layers cover
 * earlier ones. The height follows from the fonts, which scale with the canvas, so a caller can
 * ask for it before placing the pill.
 */
#include "overlays/QLabRunningCuePillView.h"

#include "overlays/OverlayFont.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

constexpr double kPillRadius = 7;
constexpr double kRowLeft = 8;
constexpr double kRowRight = 8;
constexpr double kRowTop = 5;
constexpr double kRowBottom = 4;
constexpr double kLineHeight = 2;
constexpr double kRowSpacing = 6;

bool pillDropsText(const QString& text, const QString& id)
{
    // Anchored at both ends: a name that merely contains a UUID is kept.
    static const QRegularExpression uuid(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (text.isEmpty())
        return false;
    return text.compare(id, Qt::CaseInsensitive) == 0 || uuid.match(text).hasMatch();
}

QColor pillWithAlpha(QColor colour, double alpha)
{
    // Scales the alpha the colour already has instead of replacing it.
    colour.setAlphaF(float(std::clamp(colour.alphaF() * alpha, 0.0, 1.0)));
    return colour;
}

QString pillMinutesSeconds(double seconds)
{
    // NaN counts as none; a time past a century (a media server can send
    // 1e308) stops there rather than converting out of range.
    constexpr double kCentury = 100.0 * 365.25 * 86400.0;
    const qint64 whole = std::isnan(seconds) ? 0 : qint64(std::clamp(seconds, 0.0, kCentury));
    // Fractions are cut, not rounded: 125.9 s gives 2:05. Negative times were clamped to 0:00.
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QPainterPath pillShape(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, kPillRadius, kPillRadius);
    return path;
}

struct PillFonts {
    QFont number;
    QFont name;
    QFont time;
};

// Sizes follow the canvas height down to a minimum: at 1080 the number gets 23.76 and the other
// two 21.6, while at 300 they get 9 and 8.
PillFonts pillFonts(double h, const std::optional<QString>& family)
{
    PillFonts f{overlayWidgetFont(family, std::max(h * 0.022, 9.0), QFont::Bold),
                overlayWidgetFont(family, std::max(h * 0.02, 8.0), QFont::Normal),
                overlayWidgetFont(family, std::max(h * 0.02, 8.0), QFont::DemiBold)};
    return f;
}

// The tallest of the three fonts sets the row, rounded up to a whole unit. Both height() and
// paint() use it, so the space reserved matches the pill drawn.
double pillRowHeight(const PillFonts& fonts)
{
    return std::ceil(std::max({QFontMetricsF(fonts.number).height(), QFontMetricsF(fonts.name).height(),
                               QFontMetricsF(fonts.time).height()}));
}

}  // namespace

QColor overlaySystemRed()
{
    return QColor(255, 59, 48);
}

QColor overlaySystemYellow()
{
    return QColor(255, 204, 0);
}

QColor overlaySystemGrey()
{
    return QColor(142, 142, 147);
}

QLabRunningCuePillView::LabelParts QLabRunningCuePillView::labelParts(const QLabRunningCue& cue)
{
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+([.][0-9]+)?$"));
    const QString id = cue.id.trimmed();
    QString number = cue.number.trimmed();
    QString name = cue.name.trimmed();
    if (pillDropsText(name, id))
        name.clear();
    if (pillDropsText(number, id))
        number.clear();
    // Runs after the drops above, so an id or a UUID given as number cannot come back as the name.
    // A lone "Intro" moves to the name; a lone "17.5" stays a number.
    if (name.isEmpty() && !number.isEmpty() && !decimal.match(number).hasMatch()) {
        name = number;
        number.clear();
    }
    if (name.isEmpty() && number.isEmpty())
        name = QStringLiteral("Unnamed/Unnumbered Cue");
    return {number, name};
}

double QLabRunningCuePillView::timeRun(const QLabRunningCue& cue, const QDateTime& now)
{
    const double since = cue.startedAt.isValid() ? double(cue.startedAt.msecsTo(now)) / 1000.0 : cue.elapsed;
    // Between reports the clock carries the time on; a report that is ahead wins, as does one when
    // startedAt lies after now. Started 10 s ago with 12 s reported gives 12.
    return std::max(since, cue.elapsed);
}

double QLabRunningCuePillView::progress(const QLabRunningCue& cue, const QDateTime& now)
{
    // Not capped: a cue that runs past its duration gives more than 1.
    return cue.duration > 0 ? timeRun(cue, now) / cue.duration : cue.percentElapsed;
}

QString QLabRunningCuePillView::timeText(const QLabRunningCue& cue, const QDateTime& now, bool showRemainingTime)
{
    const double t = timeRun(cue, now);
    // With a duration of 180 and 45 s run this gives -2:15; past the end it stays at -0:00.
    if (showRemainingTime && cue.duration > 0)
        return QLatin1Char('-') + pillMinutesSeconds(std::max(0.0, cue.duration - t));
    return pillMinutesSeconds(std::max(0.0, t));
}

QColor QLabRunningCuePillView::sourceTint(CueSource source)
{
    switch (source) {
    case CueSource::qlab: return QColor::fromRgbF(107.0f / 255.0f, 78.0f / 255.0f, 1.0f);
    case CueSource::millumin: return QColor::fromRgbF(0.1f, 0.63f, 1.0f);
    case CueSource::pixera: return QColor::fromRgbF(0.83f, 0.68f, 0.21f);
    case CueSource::disguise: return Qt::white;
    default: return overlaySystemYellow();
    }
}

QColor QLabRunningCuePillView::accentColor(const QLabRunningCue& cue, const QDateTime& now, bool isFinishing)
{
    if (isFinishing)
        return overlaySystemGrey();
    // The higher limit is tested first, since a share above 0.95 also passes 0.9. A 60 s cue turns
    // yellow at 54 s and red at 57 s.
    const double p = progress(cue, now);
    if (p >= 0.95)
        return overlaySystemRed();
    if (p >= 0.9)
        return overlaySystemYellow();
    return sourceTint(cue.source);
}

double QLabRunningCuePillView::barShare(const QLabRunningCue& cue, const QDateTime& now)
{
    const double f = cue.duration > 0 ? std::min(timeRun(cue, now) / cue.duration, 1.0) : cue.percentElapsed;
    // The finite test comes first because clamp would let a NaN through into the bar's width.
    return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0;
}

double QLabRunningCuePillView::height(double canvasHeight, const std::optional<QString>& fontFamily)
{
    // The same sum as the rectangle in paint(); change both together, or stacked pills overlap or
    // drift apart.
    return kRowTop + pillRowHeight(pillFonts(canvasHeight, fontFamily)) + kRowBottom + kLineHeight;
}

void QLabRunningCuePillView::paint(QPainter& p, const QRectF& area, const Input& in)
{
    const PillFonts fonts = pillFonts(in.canvasHeight, in.fontFamily);
    const double rowHeight = pillRowHeight(fonts);
    // The height comes from the fonts; that of the area passed in is not used.
    const QRectF rect(area.left(), area.top(), area.width(), kRowTop + rowHeight + kRowBottom + kLineHeight);
    if (rect.width() <= 0)
        return;
    const QColor tint = sourceTint(in.cue.source);
    const QColor accent = accentColor(in.cue, in.now, in.isFinishing);
    const QPainterPath shape = pillShape(rect);

    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Multiplied into the painter's present opacity, so a fade set by the caller still counts.
    p.setOpacity(p.opacity() * std::clamp(in.opacity, 0.0, 1.0));
    // Cuts the square ends of the progress line to the rounded corners, and keeps within a clip
    // the caller has set.
    p.setClipPath(shape, Qt::IntersectClip);
    // Body: black, the source (or grey) tint, the panic red.
    p.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.6f));
    p.fillPath(shape, pillWithAlpha(in.isFinishing ? overlaySystemGrey() : tint, 0.10));
    // Painted before the label, so the text stays on top of the red. Full level gives an alpha of
    // 0.5.
    if (in.panicLevel > 0)
        p.fillPath(shape, pillWithAlpha(overlaySystemRed(), 0.5 * std::clamp(in.panicLevel, 0.0, 1.0)));

    // The label row.
    const LabelParts parts = labelParts(in.cue);
    const QRectF row(rect.left() + kRowLeft, rect.top() + kRowTop, std::max(0.0, rect.width() - kRowLeft - kRowRight),
                     rowHeight);
    // left and right bound the space still free. The time takes its part from the right, then the
    // number from the left, and the name gets the rest. In a pill 300 wide starting at 0 the row
    // spans 8 to 292; a time 40 wide moves right to 246, a number 30 wide moves left to 44, and
    // the name has 202.
    double left = row.left();
    double right = row.right();
    if (in.cue.hasReceivedTimeData) {
        const QString time = timeText(in.cue, in.now, in.showRemainingTime);
        const double width = overlayTextWidth(time, fonts.time);
        p.setFont(fonts.time);
        p.setPen(pillWithAlpha(accent, 0.9));
        p.drawText(QRectF(right - width, row.top(), width, row.height()), Qt::AlignRight | Qt::AlignVCenter, time);
        right -= width + kRowSpacing;
    }
    if (!parts.number.isEmpty()) {
        // Limited to the free space, which the time may have used up; the max keeps the width from
        // going negative.
        const double width = std::min(overlayTextWidth(parts.number, fonts.number), std::max(0.0, right - left));
        p.setFont(fonts.number);
        p.setPen(Qt::white);
        p.drawText(QRectF(left, row.top(), width, row.height()), Qt::AlignLeft | Qt::AlignVCenter, parts.number);
        left += width + kRowSpacing;
    }
    if (!parts.name.isEmpty() && right > left) {
        // The name is the only part shortened with an ellipsis.
        const QString shown = QFontMetricsF(fonts.name).elidedText(parts.name, Qt::ElideRight, right - left);
        p.setFont(fonts.name);
        p.setPen(QColor::fromRgbF(1, 1, 1, 0.85f));
        p.drawText(QRectF(left, row.top(), right - left, row.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

    // The progress line under the row.
    const QRectF line(rect.left(), rect.bottom() - kLineHeight, rect.width(), kLineHeight);
    // Without time data there is no share to show, so only a fainter track is drawn.
    if (in.cue.hasReceivedTimeData) {
        p.fillRect(line, QColor::fromRgbF(1, 1, 1, 0.15f));
        p.fillRect(QRectF(line.left(), line.top(), line.width() * barShare(in.cue, in.now), line.height()), accent);
    } else {
        p.fillRect(line, QColor::fromRgbF(1, 1, 1, 0.10f));
    }

    // The land flash over everything, in the source tint even when finishing.
    if (in.landLevel > 0) {
        const double level = std::clamp(in.landLevel, 0.0, 1.0);
        p.fillPath(shape, pillWithAlpha(tint, 0.28 * level));
        p.setPen(QPen(pillWithAlpha(tint, 0.9 * level), 1.2));
        p.setBrush(Qt::NoBrush);
        // The inset is half the pen's width of 1.2, which keeps the whole stroke inside the clip;
        // the radius shrinks by the same amount so the curves stay parallel.
        p.drawRoundedRect(rect.adjusted(0.6, 0.6, -0.6, -0.6), kPillRadius - 0.6, kPillRadius - 0.6);
    }
    p.restore();
}

}  // namespace corvallet
