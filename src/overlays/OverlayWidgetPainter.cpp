/*
 * Turns a widget's settings, the current show values and a snapshot into painted pixels. Control
 * starts in paint, which lays the plate and clip, lets drawsNothing end the work early, then
 * branches by kind. Text kinds take their wording from text and their look from recipe, and both
 * meet in paintText; pill kinds go through pillText first, and other kinds hand their inner
 * rectangle to separate painters. Font sizes start from canvas height and font scale, then shrink
 * to the available width, so measuring and drawing have to use the same family, size and weight.
 * Helpers may leave pen, brush and font changed, because paint brackets the whole job with save
 * and restore.
 */
#include "overlays/OverlayWidgetPainter.h"

#include "overlays/CueProgressPillView.h"
#include "overlays/CueTimingPill.h"
#include "overlays/OverlayDrawBounds.h"
#include "overlays/OverlayFont.h"
#include "overlays/OverlayShadow.h"
#include "overlays/OverlayWidgetValues.h"
#include "overlays/RecordingNumberLineWidgetSnapshotView.h"
#include "overlays/RecordingStatusIndicator.h"
#include "overlays/SecondaryVideoFeedView.h"
#include "overlays/ShowStateWidgetView.h"
#include "overlays/TimecodeSourcePill.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvallet {

namespace {

// In pixels, independent of canvas height and font scale; contentRect lowers it for rectangles too
// small to hold it on both sides.
constexpr double kPlatePadding = 6;
constexpr double kPlateRadius = 8;
// Fraction of the canvas height used as the cue line's base size: 47.52 on a canvas 1080 high. The
// font scale is passed to the layout separately, so it must not be multiplied in here.
constexpr double kCueLineShare = 0.044;
constexpr double kCueLineGapFactor = 1.8;
const QString kEnDash = QStringLiteral("\u2013");

// Lets each recipe be written as one row of values. Four neighbouring arguments are plain doubles,
// so two swapped values would still compile.
OverlayTextRecipe textRecipe(double factor, std::optional<double> floor, QFont::Weight weight, double opacity,
                             double shadowAlpha, double shadowRadius, double minimumScale, Qt::Alignment alignment)
{
    // Aggregate initialisation follows the declaration order of the struct's fields, so reordering
    // them in the header means reordering this list too.
    return OverlayTextRecipe{factor, floor, weight, opacity, shadowAlpha, shadowRadius, minimumScale, alignment};
}

// Only the horizontal part follows the setting; the text stays centred vertically in each case.
// Leading shares the final return, which also gives the function a result for a value outside the
// enum.
Qt::Alignment justificationAlignment(TextJustification justification)
{
    switch (justification) {
    case TextJustification::center: return Qt::AlignHCenter | Qt::AlignVCenter;
    case TextJustification::trailing: return Qt::AlignRight | Qt::AlignVCenter;
    case TextJustification::leading: break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// Replaces the colour's alpha rather than multiplying it, so a translucent colour passed in loses
// its own alpha. The clamp keeps the value in the 0 to 1 range that setAlphaF accepts.
QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return colour;
}

void capsule(QPainter& p, const QRectF& rect, const QColor& fill)
{
    QPainterPath path;
    // Half the shorter side makes the ends full half circles: a pill of 100 by 30 gets a radius of
    // 15.
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    p.fillPath(path, fill);
}

// A text in a pill at the leading edge, centred vertically; returns the pill.
QRectF pillText(QPainter& p, const QRectF& rect, const QString& text, const OverlayWidgetConfig& widget,
                const OverlayTextRecipe& recipe, double h, bool showBackground)
{
    const double s = drawnFontScale(widget.fontScale);
    // The padding grows with the canvas but keeps a minimum. At scale 1 and height 1080 it is
    // 15.12 across and 6.48 down; at height 500 the minimum of 8 replaces 7 across. The minimum
    // itself is not scaled.
    const double padH = std::max(s * h * 0.014, 8.0);
    const double padV = std::max(s * h * 0.006, 5.0);
    const double size = recipe.size(h, widget.fontScale);
    // The text is fitted to the width left between the paddings. The max guards against a
    // rectangle narrower than both paddings, which would otherwise give a negative width.
    const double fitted = fitOverlayFontSize(text, widget.fontFamily, size, recipe.weight,
                                             std::max(0.0, rect.width() - 2 * padH), recipe.minimumScale);
    const QFont font = overlayWidgetFont(widget.fontFamily, fitted, recipe.weight);
    // The pill hugs the fitted text but never passes the rectangle's edge. When the text is still
    // too wide at its smallest size, the pill takes the full width and paintText cuts the text
    // inside it.
    const double width = std::min(rect.width(), overlayTextWidth(text, font) + 2 * padH);
    const double height = std::ceil(QFontMetricsF(font).height()) + 2 * padV;
    const QRectF pill(rect.left(), rect.center().y() - height / 2, width, height);
    // The live pill is a little more opaque than the editor's, which already sits on the preview
    // plate.
    capsule(p, pill, QColor::fromRgbF(1, 1, 1, showBackground ? 0.12f : 0.18f));
    // paintText computes a size of its own from the recipe, so this copy is altered to reproduce
    // the size the pill was measured with. Passing the original recipe would fit the text a second
    // time from its full size.
    OverlayTextRecipe inner = recipe;
    inner.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    inner.minimumScale = 1;
    inner.factor = 0;
    // OverlayTextRecipe::size multiplies the floor by the drawn scale, so dividing here cancels
    // out. With a fitted size of 30 and a scale of 1.5 the floor is 20, and size returns 1.5 ×
    // max(0, 20) = 30.
    inner.floor = fitted / s;  // the fitted size, as the inner line's own
    // Removing the same horizontal padding leaves just the measured text width. In a rectangle
    // narrower than both paddings this width is not positive, so paintText returns and only the
    // pill shows.
    OverlayWidgetPainter::paintText(p, pill.adjusted(padH, 0, -padH, 0), text, widget, inner, h);
    return pill;
}

// The "photo" symbol: a frame with a sun and two hills.
void photoGlyph(QPainter& p, const QRectF& box, const QColor& colour)
{
    // Everything is derived from the box's width and centre; its height matters only through the
    // centre. The frame is 0.8 as high as it is wide, and callers reserve that same share.
    const double w = box.width();
    const QRectF frame(box.center().x() - w / 2, box.center().y() - w * 0.4, w, w * 0.8);
    // The outline scales with the glyph but stays at least 1 wide, so it remains visible on small
    // canvases.
    p.setPen(QPen(colour, std::max(w * 0.07, 1.0)));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, w * 0.12, w * 0.12);
    // The sun and hills are filled shapes without an outline. The painter is left with no pen
    // afterwards, so a caller that draws text next has to set one.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(frame.left() + w * 0.3, frame.top() + w * 0.28), w * 0.08, w * 0.08);
    QPainterPath hills;
    hills.moveTo(frame.left() + w * 0.12, frame.bottom() - w * 0.12);
    hills.lineTo(frame.left() + w * 0.4, frame.top() + w * 0.38);
    hills.lineTo(frame.left() + w * 0.6, frame.top() + w * 0.55);
    hills.lineTo(frame.left() + w * 0.72, frame.top() + w * 0.45);
    hills.lineTo(frame.right() - w * 0.12, frame.bottom() - w * 0.12);
    hills.closeSubpath();
    p.drawPath(hills);
}

// Stacks the glyph and one caption line as a block centred in the widget. At scale 1 and height
// 1080 the glyph is 25.92 wide and the caption font 15.12; the minimums of 16 and 9 are scaled
// along with the rest.
void picturePlaceholder(QPainter& p, const QRectF& rect, const OverlayWidgetConfig& widget, double h)
{
    const double s = drawnFontScale(widget.fontScale);
    const double glyph = s * std::max(h * 0.024, 16.0);
    const QFont font = overlayWidgetFont(widget.fontFamily, s * std::max(h * 0.014, 9.0), QFont::DemiBold);
    const double textHeight = std::ceil(QFontMetricsF(font).height());
    // The block is the glyph's height, a gap of 6 and the caption's height. Half of that above the
    // centre gives its top, and the caption rectangle below repeats the same offsets.
    const double top = rect.center().y() - (glyph * 0.8 + 6 + textHeight) / 2;
    const QColor colour = QColor::fromRgbF(1, 1, 1, 0.75f);
    photoGlyph(p, QRectF(rect.center().x() - glyph / 2, top, glyph, glyph * 0.8), colour);
    p.setFont(font);
    // Needed after photoGlyph, which ends with the pen switched off; without it the caption would
    // not appear.
    p.setPen(colour);
    p.drawText(QRectF(rect.left(), top + glyph * 0.8 + 6, rect.width(), textHeight),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
               QCoreApplication::translate("OverlayWidgetPainter", "PNG IMAGE"));
}

void pictureWidget(QPainter& p, const QRectF& rect, const OverlayWidgetConfig& widget, const std::optional<QImage>& image,
                   double h)
{
    // A missing picture and one that failed to decode both end in the placeholder. The size test
    // also keeps an empty rectangle out of the aspect-ratio scaling below.
    if (!image || image->isNull() || rect.isEmpty()) {
        picturePlaceholder(p, rect, widget, h);
        return;
    }
    // Fits the whole picture without cropping: 1920 by 1080 in a square of 300 becomes 300 by
    // 168.75, centred with 65.625 free above and below.
    const QSizeF fitted = QSizeF(image->size()).scaled(rect.size(), Qt::KeepAspectRatio);
    const QRectF target(rect.center().x() - fitted.width() / 2, rect.center().y() - fitted.height() / 2,
                        fitted.width(), fitted.height());
    p.save();
    // Multiplied into the painter's current opacity, so a fade applied by the caller still counts.
    // The surrounding save and restore keep this and the smoothing hint from reaching later
    // drawing.
    p.setOpacity(p.opacity() * drawnOpacity(widget.pngOpacity));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, *image);
    p.restore();
}

// Draws the show type as plain text and the number as a pill to its right. The label is placed
// first and may use the full width; the number gets what remains. Either part is left out when
// blank, and without a label the pill starts at the left edge.
void showNumberWidget(QPainter& p, const QRectF& rect, const OverlayWidgetConfig& widget, const OverlayState& values,
                      double h, bool showBackground)
{
    const double s = drawnFontScale(widget.fontScale);
    const QString label = OverlayWidgetPainter::previewText(values.showType, QStringLiteral("Off Venue"), showBackground);
    const QString number = OverlayWidgetPainter::previewText(values.showNumber, QStringLiteral("1"), showBackground);
    // Dereferenced without a check, so showType has to keep its row in recipe.
    const OverlayTextRecipe labelRecipe = *OverlayWidgetPainter::recipe(OverlayWidgetKind::showType);
    const double spacing = std::max(s * h * 0.012, 8.0);
    double left = rect.left();
    if (!label.isEmpty()) {
        // Repeats the fitting that paintText does, because the width of the label as drawn is
        // needed to place the number.
        const double size = fitOverlayFontSize(label, widget.fontFamily, labelRecipe.size(h, widget.fontScale),
                                               labelRecipe.weight, rect.width(), labelRecipe.minimumScale);
        const double width = std::min(rect.width(), overlayTextWidth(label, overlayWidgetFont(widget.fontFamily, size, labelRecipe.weight)));
        OverlayWidgetPainter::paintText(p, QRectF(left, rect.top(), width, rect.height()), label, widget, labelRecipe, h);
        // For a label 120 wide at scale 1 and height 1080, the spacing is 12.96 and the pill
        // starts 132.96 from the left edge.
        left += width + spacing;
    }
    // A label that fills the widget pushes left past the right edge; the number is then dropped
    // rather than given a negative width.
    if (!number.isEmpty() && left < rect.right()) {
        // Holds the same values as the showNumber row in recipe, so a change to one leaves the two
        // different unless the other follows.
        const OverlayTextRecipe numberRecipe = textRecipe(0.038, 10.0, QFont::Bold, 1, 0.8, 4, 0.6, Qt::AlignLeft | Qt::AlignVCenter);
        pillText(p, QRectF(left, rect.top(), rect.right() - left, rect.height()), number, widget, numberRecipe, h,
                 showBackground);
    }
}

// The cue text as its number and the rest: split at the first " - " when
// both parts are non-empty after trimming.
std::pair<std::optional<QString>, QString> splitCue(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Only the first separator counts: "LX 24 - Act 1 - Dawn" gives "LX 24" and "Act 1 - Dawn". A
    // hyphen without a space on both sides does not split.
    const qsizetype at = trimmed.indexOf(QStringLiteral(" - "));
    if (at > 0) {
        const QString number = trimmed.left(at).trimmed();
        const QString rest = trimmed.mid(at + 3).trimmed();
        if (!number.isEmpty() && !rest.isEmpty())
            return {number, rest};
    }
    // With no number the whole trimmed text becomes the title, so nothing of the cue is lost.
    return {std::nullopt, trimmed};
}

}  // namespace

double OverlayTextRecipe::size(double canvasHeight, double fontScale) const
{
    const double s = drawnFontScale(fontScale);
    // The floor is applied before the scale, so it scales too. With factor 0.032 and floor 14, a
    // height of 1080 gives 34.56, while a height of 300 gives 14 instead of 9.6, or 28 at a drawn
    // scale of 2.
    return floor ? s * std::max(canvasHeight * factor, *floor) : s * canvasHeight * factor;
}

// Kinds listed here can be drawn by paintText. Several callers dereference the result directly,
// for ltc, cueNumber, customText and showType, so removing one of those rows would be undefined
// behaviour there.
std::optional<OverlayTextRecipe> OverlayWidgetPainter::recipe(OverlayWidgetKind kind)
{
    const Qt::Alignment leading = Qt::AlignLeft | Qt::AlignVCenter;
    switch (kind) {
    case OverlayWidgetKind::showName:
        return textRecipe(0.032, 14.0, QFont::Bold, 1, 0.8, 4, 0.65, Qt::AlignLeft | Qt::AlignTop);
    case OverlayWidgetKind::showType: return textRecipe(0.024, 12.0, QFont::DemiBold, 1, 0.8, 3, 0.65, leading);
    case OverlayWidgetKind::ltc:
        // The shadow alpha of 0 is a switch, not just a value: together with a colour override it
        // makes paintText draw the glow, and 12 is then the glow's radius.
        return textRecipe(0.055, 14.0, QFont::Bold, 1, 0, 12, 0.72, Qt::AlignRight | Qt::AlignTop);
    case OverlayWidgetKind::wallClock:
        return textRecipe(0.034, std::nullopt, QFont::Normal, 0.95, 0.8, 3, 0.55, Qt::AlignRight | Qt::AlignVCenter);
    case OverlayWidgetKind::cueNumber: return textRecipe(0.04, 10.0, QFont::Bold, 1, 0.8, 4, 0.6, leading);
    case OverlayWidgetKind::cueLabel:
    case OverlayWidgetKind::audioScene: return textRecipe(0.04, 10.0, QFont::DemiBold, 0.95, 0.8, 4, 0.65, leading);
    case OverlayWidgetKind::secondaryCueLine: return textRecipe(0.03, 10.0, QFont::DemiBold, 1, 0.85, 4, 0.6, leading);
    case OverlayWidgetKind::theatremixCue:
        return textRecipe(0.045, std::nullopt, QFont::Bold, 0.95, 0.8, 3, 0.5, leading);
    case OverlayWidgetKind::customText: return textRecipe(0.022, 10.0, QFont::DemiBold, 1, 0.8, 4, 0.55, leading);
    case OverlayWidgetKind::positionData: return textRecipe(0.04, 10.0, QFont::DemiBold, 0.95, 0.8, 4, 0.5, leading);
    case OverlayWidgetKind::showNumber: return textRecipe(0.038, 10.0, QFont::Bold, 1, 0.8, 4, 0.6, leading);
    default: return std::nullopt;
    }
}

// Live text keeps its surrounding spaces, while the editor gets the trimmed value.
QString OverlayWidgetPainter::previewText(const QString& value, const QString& sample, bool showBackground)
{
    if (!showBackground)
        return value;
    const QString trimmed = value.trimmed();
    return trimmed.isEmpty() ? sample : trimmed;
}

// Asked by both text and paint, so the wording and the picture agree on when a widget is silent.
// It does not stop the editor's plate, which paint has laid by then.
bool OverlayWidgetPainter::drawsNothing(const OverlayWidgetConfig& widget, const OverlayState& values,
                                        const Snapshot& snapshot)
{
    switch (widget.kind) {
    case OverlayWidgetKind::customText:
        // All three conditions are needed. A text such as "Act $(x)" still draws because "Act"
        // survives the expansion, and an empty text without "$(" is not caught here, so the editor
        // shows its sample.
        return !values.companionConnected && widget.customText.contains(QStringLiteral("$("))
               && values.expandCompanionVariables(widget.customText).trimmed().isEmpty();
    case OverlayWidgetKind::recordingStatus:
        // Hidden in the editor whatever the recorder does; live it shows while recording and also
        // while the recording is being finalised.
        return snapshot.showBackground || !(snapshot.isRecording || snapshot.isFinalizing);
    case OverlayWidgetKind::showState: return !snapshot.showBackground && !snapshot.sessionIsShow;
    default: return false;
    }
}

QString OverlayWidgetPainter::text(const OverlayWidgetConfig& widget, const OverlayState& values,
                                   const Snapshot& snapshot)
{
    const bool editor = snapshot.showBackground;
    switch (widget.kind) {
    case OverlayWidgetKind::showName:
        // Upper case is applied after the choice of value or sample, so a real name is raised as
        // well.
        return previewText(values.showName, QStringLiteral("MY SHOW"), editor).toUpper();
    case OverlayWidgetKind::showType: return previewText(values.showType, QStringLiteral("Off Venue"), editor);
    case OverlayWidgetKind::showNumber: {
        const QString label = previewText(values.showType, QStringLiteral("Off Venue"), editor);
        const QString number = previewText(values.showNumber, QStringLiteral("1"), editor);
        // A single space joins the parts only when both exist, so a missing one leaves no stray
        // space.
        return label.isEmpty() ? number : number.isEmpty() ? label : label + QLatin1Char(' ') + number;
    }
    case OverlayWidgetKind::ltc: return previewText(values.ltcString, QStringLiteral("--:--:--:--"), editor);
    case OverlayWidgetKind::timecodeSource: return TimecodeSourcePill::label(values.timecodeSource);
    case OverlayWidgetKind::recordingStatus:
        return drawsNothing(widget, values, snapshot) ? QString() : RecordingStatusIndicator::label(snapshot.isFinalizing);
    case OverlayWidgetKind::cueNumber:
        // The %g format drops trailing zeros, so 24.0 reads "LX 24" and 24.5 reads "LX 24.5". The
        // test is for presence, so cue 0 is shown as a number and not as a dash.
        if (values.lightingCueNumber)
            return QStringLiteral("LX ") + QString::asprintf("%g", *values.lightingCueNumber);
        return editor ? QStringLiteral("LX 24") : kEnDash;
    case OverlayWidgetKind::cueLabel: return previewText(values.cueLabel, QStringLiteral("Lighting cue name"), editor);
    case OverlayWidgetKind::audioScene: return previewText(values.audioScene, QStringLiteral("Scene 12. Act 1"), editor);
    case OverlayWidgetKind::cueElapsed:
        return snapshot.cueElapsed.isEmpty() ? CueTimingPill::placeholder(widget.kind, editor) : snapshot.cueElapsed;
    case OverlayWidgetKind::prevCueDuration:
        return snapshot.prevCueDuration.isEmpty() ? CueTimingPill::placeholder(widget.kind, editor)
                                                  : snapshot.prevCueDuration;
    case OverlayWidgetKind::cueLine:
        return previewText(values.cueString, QStringLiteral("LX 24 - Lighting cue name"), editor);
    case OverlayWidgetKind::secondaryCueLine: {
        // An empty track key skips the lookup and counts as a blank cue: the sample in the editor,
        // an empty cue live.
        const QString cue = widget.lxTrackKey.isEmpty() ? QString() : values.lightingCueByTrack.value(widget.lxTrackKey);
        const QString shown = previewText(cue, QStringLiteral("LX 2 - Followspot pickup"), editor);
        const QString track = values.lxTrackDisplayNames.value(widget.lxTrackKey);
        // The track name is put in front after the sample is chosen, giving for example "Spots  LX
        // 2 - Followspot pickup". Live, a named track without a cue still shows its name.
        return widget.showTrackName && !track.isEmpty() ? track + QStringLiteral("  ") + shown : shown;
    }
    case OverlayWidgetKind::customText:
        if (drawsNothing(widget, values, snapshot))
            return QString();
        return previewText(values.expandCompanionVariables(widget.customText).trimmed(), QStringLiteral("CUSTOM TEXT"),
                           editor);
    case OverlayWidgetKind::wallClock: {
        // A valid date in the values takes precedence, which lets the caller fix the time shown;
        // otherwise the system clock is read at this call, so two calls can give different texts.
        const QDateTime date = values.wallClockDate.isValid() ? values.wallClockDate : QDateTime::currentDateTime();
        return previewText(widget.wallClockFormat.isEmpty() ? QString() : formatWallClock(date, widget.wallClockFormat),
                           QStringLiteral("13/05/2026 - 16:05:44"), editor);
    }
    case OverlayWidgetKind::theatremixCue:
        return !values.theatremixCue.isEmpty() ? values.theatremixCue : editor ? QStringLiteral("TMX 12") : kEnDash;
    case OverlayWidgetKind::positionData: {
        const QString typed = widget.positionTemplate.isEmpty() ? QStringLiteral("Position Data") : widget.positionTemplate;
        // Live, the tokens carry the trackers' values, as in recorded frames.
        return editor ? typed : values.expandPositionTokens(typed, widget.positionUnitsFeet);
    }
    case OverlayWidgetKind::cueProgress: {
        // The same fallback as in paint, so the text and the drawn pill report the same progress.
        const double progress = values.cueProgress.value_or(editor ? 0.6 : 0.0);
        return QString::number(CueProgressPillView::percent(progress)) + QLatin1Char('%');
    }
    case OverlayWidgetKind::showState:
        // A hidden state gives an empty text even in the editor; the PRESHOW sample is put in by
        // paint and does not appear here.
        if (drawsNothing(widget, values, snapshot) || values.showStateDisplay.hidden)
            return QString();
        return values.showStateDisplay.label + QLatin1Char(' ') + values.showStateDisplay.timerText;
    case OverlayWidgetKind::qlabRunningCues: {
        if (!snapshot.runningCues)
            return QString();
        QStringList rows;
        for (const QLabRunningCuesModel::RenderItem& item : snapshot.runningCues->items) {
            const QLabRunningCuePillView::LabelParts parts = QLabRunningCuePillView::labelParts(item.cue);
            rows << (parts.number.isEmpty() ? parts.name : parts.number + QLatin1Char(' ') + parts.name);
        }
        // The overflow note goes in front of the listed cues, as the first entry of the joined
        // line.
        if (!snapshot.runningCues->overflowText.isEmpty())
            rows.prepend(snapshot.runningCues->overflowText);
        return rows.join(QStringLiteral("  "));
    }
    case OverlayWidgetKind::videoSource:
        return snapshot.picture ? QString() : SecondaryVideoFeedView::placeholderText(widget);
    case OverlayWidgetKind::pngImage:
        return snapshot.picture ? QString() : QCoreApplication::translate("OverlayWidgetPainter", "PNG IMAGE");
    case OverlayWidgetKind::numberLine: return widget.numberLine.labels().join(QLatin1Char(' '));
    }
    return QString();
}

CueMarqueeText::Layout OverlayWidgetPainter::cueLineLayout(const QRectF& inner, const OverlayWidgetConfig& widget,
                                                           const OverlayState& values, const Snapshot& snapshot)
{
    // Uses the same text as the other kinds, sample included, so the editor lays out the sample
    // cue.
    const auto [number, title] = splitCue(text(widget, values, snapshot));
    // The result depends on the inner width. A caller that works out scrolling from it should pass
    // the rectangle contentRect gives for the same showBackground, or its cycle will differ from
    // what paint draws.
    return CueMarqueeText::layout(number, title, kCueLineShare * snapshot.canvasSize.height(), inner.width(),
                                  widget.fontScale, widget.fontFamily, kCueLineGapFactor);
}

QRectF OverlayWidgetPainter::contentRect(const QRectF& rect, bool showBackground)
{
    if (!showBackground)
        return rect;
    // Capped at half of each side so the result cannot turn inside out: a plate 200 by 8 gets a
    // padding of 4 and an inner height of 0, not -4.
    const double pad = std::min({kPlatePadding, rect.width() / 2, rect.height() / 2});
    return rect.adjusted(pad, pad, -pad, -pad);
}

void OverlayWidgetPainter::paintPlate(QPainter& p, const QRectF& rect, bool showBackground)
{
    QPainterPath rounded;
    rounded.addRoundedRect(rect, kPlateRadius, kPlateRadius);
    if (showBackground)
        p.fillPath(rounded, QColor::fromRgbF(1, 1, 1, 0.04f));
    // Set live as well, where no plate is filled, so content is cut at the same rounded corners in
    // both modes. Intersecting keeps a clip the caller has already set.
    p.setClipPath(rounded, Qt::IntersectClip);
}

QColor OverlayWidgetPainter::ltcColour(LTCStatus status)
{
    switch (status) {
    case LTCStatus::locked: return QColor::fromRgbF(0.2f, 0.9f, 0.2f);
    case LTCStatus::weakSignal: return QColor::fromRgbF(1.0f, 0.8f, 0.0f);
    // Every status other than locked and weakSignal is shown in red.
    default: return QColor::fromRgbF(0.95f, 0.15f, 0.15f);
    }
}

// Fits, cuts and draws one line in the order size, shrink, elide, shadow. The override replaces
// the widget's own colour, and the recipe's opacity applies to either.
void OverlayWidgetPainter::paintText(QPainter& p, const QRectF& rect, const QString& text,
                                     const OverlayWidgetConfig& widget, const OverlayTextRecipe& recipe, double h,
                                     const std::optional<QColor>& colourOverride)
{
    if (text.isEmpty() || rect.width() <= 0)
        return;
    const double size = recipe.size(h, widget.fontScale);
    // Shrinking comes first and is limited by minimumScale; eliding is the last resort. The
    // half-pixel tolerance in the test below keeps text in a rectangle measured to its exact
    // width, as pillText passes, from being cut by rounding.
    const double fitted = fitOverlayFontSize(text, widget.fontFamily, size, recipe.weight, rect.width(),
                                             recipe.minimumScale);
    const QFont font = overlayWidgetFont(widget.fontFamily, fitted, recipe.weight);
    const QFontMetricsF metrics(font);
    // Still too wide at the smallest size: cut at the end.
    const QString shown = overlayTextWidth(text, font) > rect.width() + 0.5
                              ? metrics.elidedText(text, Qt::ElideRight, rect.width())
                              : text;
    const QColor colour = withOpacity(colourOverride.value_or(textColor(widget)), recipe.opacity);
    const int flags = int(recipe.alignment) | Qt::TextSingleLine;
    // One routine for both the cached and the direct path, so the text looks the same with or
    // without a shadow. It sets its own hint, font and pen because it may be given a painter other
    // than p.
    const auto draw = [&](QPainter& layer) {
        layer.setRenderHint(QPainter::TextAntialiasing, true);
        layer.setFont(font);
        layer.setPen(colour);
        layer.drawText(rect, flags, shown);
    };
    // Measured with the flags used for drawing, so it covers the text where it really lands. The
    // extra pixel on each side leaves room for smoothed edges.
    const QRectF bounds = metrics.boundingRect(rect, flags, shown).adjusted(-1, -1, 1, 1);
    // The blurred layers are kept per text as drawn: a repaint of what did
    // not change costs no blur.
    const QPointF inBounds = rect.topLeft() - bounds.topLeft();
    // Names everything draw depends on: text, font, colour, flags, the rectangle's size and its
    // offset within the bounds. Anything new that changes the drawn pixels has to be added, or an
    // old layer could be reused. The offset is relative, so moving a widget need not change the
    // key.
    const QString key = QStringLiteral("text|%1|%2|%3|%4|%5,%6,%7,%8")
                            .arg(shown, font.toString())
                            .arg(colour.rgba(), 8, 16)
                            .arg(flags)
                            .arg(inBounds.x(), 0, 'f', 3)
                            .arg(inBounds.y(), 0, 'f', 3)
                            .arg(rect.width(), 0, 'f', 3)
                            .arg(rect.height(), 0, 'f', 3);
    if (colourOverride && recipe.shadowAlpha == 0) {
        // The timecode's glow: its own colour, soft, no offset.
        OverlayShadow::paintCached(p, bounds, withOpacity(*colourOverride, 0.65), recipe.shadowRadius, QPointF(0, 0),
                                   key, draw);
    } else if (recipe.shadowAlpha > 0) {
        OverlayShadow::paintCached(p, bounds, QColor::fromRgbF(0, 0, 0, float(recipe.shadowAlpha)),
                                   recipe.shadowRadius, QPointF(1, 1), key, draw);
    } else {
        // Reached when the recipe has no shadow and no colour override was given; the text then
        // goes straight to the painter without a cached layer.
        draw(p);
    }
}

// Each path that gets past the size check must end in restore, since paintPlate leaves a clip
// behind that would otherwise cut the next widget.
void OverlayWidgetPainter::paint(QPainter& p, const QRectF& rect, const OverlayWidgetConfig& widget,
                                 const OverlayState& values, const Snapshot& snapshot)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    const double h = snapshot.canvasSize.height();
    const bool editor = snapshot.showBackground;
    const double s = drawnFontScale(widget.fontScale);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Comes before the drawsNothing test so that a silent widget still shows its place in the
    // editor; live this only sets the clip.
    paintPlate(p, rect, editor);
    const QRectF inner = contentRect(rect, editor);
    if (drawsNothing(widget, values, snapshot)) {
        p.restore();
        return;
    }
    switch (widget.kind) {
    case OverlayWidgetKind::showNumber:
        showNumberWidget(p, inner, widget, values, h, editor);
        break;
    case OverlayWidgetKind::ltc:
        // A host colour wins over the one for the signal state. An override is passed either way,
        // and paintText needs it to draw the glow.
        paintText(p, inner, text(widget, values, snapshot), widget, *recipe(widget.kind), h,
                  snapshot.ltcColour.value_or(ltcColour(values.ltcStatus)));
        break;
    case OverlayWidgetKind::cueNumber:
        pillText(p, inner, text(widget, values, snapshot), widget, *recipe(widget.kind), h, editor);
        break;
    case OverlayWidgetKind::customText: {
        // A copy, because the alignment is the widget's own setting while the rest of the recipe
        // is fixed for the kind.
        OverlayTextRecipe r = *recipe(widget.kind);
        r.alignment = justificationAlignment(widget.textJustification);
        paintText(p, inner, text(widget, values, snapshot), widget, r, h);
        break;
    }
    case OverlayWidgetKind::timecodeSource:
        TimecodeSourcePill::paint(p, inner, values.timecodeSource, s, widget.fontFamily);
        break;
    case OverlayWidgetKind::recordingStatus:
        RecordingStatusIndicator::paint(p, inner, snapshot.isFinalizing, s, widget.fontFamily);
        break;
    case OverlayWidgetKind::cueElapsed:
    case OverlayWidgetKind::prevCueDuration:
        CueTimingPill::paint(p, inner, text(widget, values, snapshot), widget, h);
        break;
    case OverlayWidgetKind::cueProgress:
        CueProgressPillView::paint(p, inner, values.cueProgress.value_or(editor ? 0.6 : 0.0), h, s, widget.fontFamily);
        break;
    case OverlayWidgetKind::showState: {
        ShowStateDisplay display = values.showStateDisplay;
        // Live, the display is passed on unchanged, even when hidden or without a label. The
        // sample is a fresh object, so no other field of the real state carries into it.
        if (editor && (display.hidden || display.label.isEmpty())) {
            // The editor always shows where the widget sits.
            display = ShowStateDisplay{};
            display.label = QStringLiteral("PRESHOW");
            display.timerText = QStringLiteral("00:00");
        }
        ShowStateWidgetView::paint(p, inner, display, s, widget.fontFamily);
        break;
    }
    case OverlayWidgetKind::pngImage:
        pictureWidget(p, inner, widget, snapshot.picture, h);
        break;
    case OverlayWidgetKind::videoSource:
        SecondaryVideoFeedView::paint(p, inner, widget, snapshot.picture, snapshot.scaledFeed);
        break;
    case OverlayWidgetKind::numberLine:
        RecordingNumberLineWidgetSnapshotView::paint(p, widget.numberLine, inner, h, s, widget.fontFamily);
        break;
    case OverlayWidgetKind::qlabRunningCues:
        // Without a list from the widget's model nothing is drawn inside the plate.
        if (snapshot.runningCues)
            QLabRunningCuesPainter::paint(p, inner, *snapshot.runningCues);
        break;
    case OverlayWidgetKind::cueLine:
        // The layout is worked out again on each call, so only the scroll position has to be
        // carried between frames by the caller.
        CueMarqueeText::paint(p, inner, cueLineLayout(inner, widget, values, snapshot), textColor(widget),
                              snapshot.cueLineShift, true);
        break;
    default:
        // Handles the plain text kinds, such as showName, cueLabel and wallClock. A kind with
        // neither a case above nor a row in recipe shows just its plate.
        if (const std::optional<OverlayTextRecipe> r = recipe(widget.kind))
            paintText(p, inner, text(widget, values, snapshot), widget, *r, h);
        break;
    }
    p.restore();
}

}  // namespace corvallet
