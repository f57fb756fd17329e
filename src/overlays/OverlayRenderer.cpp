#include "overlays/OverlayRenderer.h"

#include "foundation/MainThread.h"

#include "overlays/CueMarqueeText.h"
#include "overlays/OverlayFont.h"
#include "overlays/OverlayLayerOrder.h"
#include "overlays/CueProgressPillView.h"
#include "overlays/NumberLinePainter.h"
#include "overlays/OverlayShadow.h"
#include "overlays/ShowStateWidgetView.h"
#include "overlays/OverlayWidgetValues.h"
#include "overlays/RecordingStatusIndicator.h"
#include "overlays/TimecodeSourcePill.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// The widget names a file (a path in the show folder or a bookmark).
bool rendererHasPictureSource(const OverlayWidgetConfig& widget)
{
    return (widget.pngRelativePath && !widget.pngRelativePath->isEmpty()) || widget.pngBookmarkData;
}


QColor rendererBlack(double alpha)
{
    return QColor(0, 0, 0, int(std::lround(alpha * 255)));
}

QColor rendererWhite(double alpha)
{
    return QColor(255, 255, 255, int(std::lround(alpha * 255)));
}

QRectF rendererWidgetRect(const OverlayWidgetConfig& widget, QSizeF size)
{
    return QRectF(widget.frame.x * size.width(), widget.frame.y * size.height(), widget.frame.width * size.width(),
                  widget.frame.height * size.height());
}

// The cue text as a prefix pill and the rest: split at the first " - " when
// both parts are non-empty after trimming.
std::pair<QString, QString> rendererSplitCue(const QString& text)
{
    const QString trimmed = text.trimmed();
    const qsizetype at = trimmed.indexOf(QStringLiteral(" - "));
    if (at > 0) {
        const QString prefix = trimmed.left(at).trimmed();
        const QString rest = trimmed.mid(at + 3).trimmed();
        if (!prefix.isEmpty() && !rest.isEmpty())
            return {prefix, rest};
    }
    return {QString(), trimmed};
}

struct RendererText {
    QFont font;
    double ascent = 0;
    double lineHeight = 0;
    double width = 0;
};

RendererText rendererMeasure(const QString& text, const std::optional<QString>& family, double size,
                             QFont::Weight weight)
{
    RendererText t;
    t.font = overlayWidgetFont(family, size, weight);
    const QFontMetricsF metrics(t.font);
    t.ascent = std::ceil(metrics.ascent());
    t.lineHeight = t.ascent + std::ceil(metrics.descent()) + std::max(0.0, std::ceil(metrics.leading()));
    t.width = overlayTextWidth(text, t.font);
    return t;
}

// One line at the rectangle's top: left, centred or right within `width`,
// baseline at y + ascent.
void rendererDrawLine(QPainter& p, const QString& text, const RendererText& t, const QColor& colour,
                      TextJustification justification, double x, double y, double width)
{
    double offset = 0;
    if (justification == TextJustification::center)
        offset = std::max(0.0, (width - t.width) / 2);
    else if (justification == TextJustification::trailing)
        offset = std::max(0.0, width - t.width);
    p.setFont(t.font);
    p.setPen(colour);
    p.drawText(QPointF(x + offset, y + t.ascent), text);
}

void rendererShadowedLine(QPainter& p, const QString& text, const RendererText& t, const QColor& colour,
                          TextJustification justification, const QRectF& rect, double shadowAlpha, double blur)
{
    const QRectF bounds(rect.left(), rect.top(), std::max(rect.width(), t.width), t.lineHeight);
    OverlayShadow::paint(p, bounds, rendererBlack(shadowAlpha), blur, QPointF(1, 1), [&](QPainter& layer) {
        rendererDrawLine(layer, text, t, colour, justification, rect.left(), rect.top(), rect.width());
    });
}

void rendererCapsule(QPainter& p, const QRectF& rect, const QColor& fill)
{
    QPainterPath path;
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    p.fillPath(path, fill);
}

// A simple fitted, shadowed text line (the table of directly drawn kinds).
void rendererTextWidget(QPainter& p, const OverlayWidgetConfig& widget, const QRectF& rect, const QString& text,
                        double size, QFont::Weight weight, std::optional<double> fit, const QColor& colour,
                        double shadowAlpha, double blur)
{
    if (text.isEmpty())
        return;
    double fitted = size;
    if (fit)
        fitted = fitOverlayFontSize(text, widget.fontFamily, size, weight, rect.width(), *fit);
    const RendererText t = rendererMeasure(text, widget.fontFamily, fitted, weight);
    if (shadowAlpha > 0)
        rendererShadowedLine(p, text, t, colour, widget.textJustification, rect, shadowAlpha, blur);
    else
        rendererDrawLine(p, text, t, colour, widget.textJustification, rect.left(), rect.top(), rect.width());
}

QString rendererDash(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("\u2014") : text;
}

void rendererCueNumber(QPainter& p, const OverlayWidgetConfig& widget, const OverlayState& state, const QRectF& rect,
                       double H, double fontScale)
{
    const QString text = rendererDash(state.cueNumber);
    const double padH = std::max(0.014 * H * fontScale, 8.0);
    const double padV = std::max(0.006 * H * fontScale, 5.0);
    double available = std::max(0.0, rect.width() - 2 * padH);
    // A visible cue label to the right limits the pill to the room before it.
    const double W = widget.frame.width > 0 ? rect.width() / widget.frame.width : 0;
    for (const OverlayWidgetConfig& other : state.layoutPreset.widgets) {
        if (other.kind != OverlayWidgetKind::cueLabel || !other.isVisible || W <= 0)
            continue;
        const double left = other.frame.x * W;
        if (left > rect.left())
            available = std::min(available, std::max(0.0, left - rect.left() - 2 * padH - std::max(0.0025 * H, 2.0)));
    }
    const double size = fitOverlayFontSize(text, widget.fontFamily, 0.04 * H * fontScale, QFont::Bold,
                                                     available, 0.6);
    const RendererText t = rendererMeasure(text, widget.fontFamily, size, QFont::Bold);
    const double pillWidth = std::min(rect.width(), t.width + 2 * padH);
    const double pillHeight = size + 2 * padV;
    const QRectF pill(rect.left(), rect.center().y() - pillHeight / 2, pillWidth, pillHeight);
    rendererCapsule(p, pill, rendererWhite(0.18));
    const QRectF textRect(pill.left() + padH, rect.top(), std::max(0.0, pillWidth - 2 * padH), rect.height());
    // The text sits on the pill's middle line.
    const double top = pill.center().y() - t.lineHeight / 2;
    OverlayShadow::paint(p, QRectF(textRect.left(), top, textRect.width(), t.lineHeight), rendererBlack(0.85), 4,
                         QPointF(1, 1), [&](QPainter& layer) {
                             rendererDrawLine(layer, text, t, textColor(widget), TextJustification::leading,
                                              textRect.left(), top, textRect.width());
                         });
}

void rendererChip(QPainter& p, const OverlayWidgetConfig& widget, const QRectF& rect, const QString& text, double H,
                  double fontScale)
{
    const double s = 0.018 * H * fontScale;
    const double padV = std::max(0.22 * s, 3.0);
    const double padH = std::max(0.45 * s, 6.0);
    const RendererText t = rendererMeasure(text, widget.fontFamily, s, QFont::Bold);
    const QRectF chip(rect.left(), rect.top(), t.width + 2 * padH, s + 2 * padV);
    OverlayShadow::paint(p, chip, rendererBlack(0.55), 3, QPointF(0, 1), [&](QPainter& layer) {
        rendererCapsule(layer, chip, rendererBlack(0.58));
    });
    QPainterPath outline;
    outline.addRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), chip.height() / 2, chip.height() / 2);
    p.setPen(QPen(rendererWhite(0.14), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    p.setFont(t.font);
    p.setPen(Qt::white);
    p.drawText(QPointF(chip.left() + padH, chip.top() + std::max(padV - 1, 0.0) + t.ascent), text);
}

void rendererShowNumber(QPainter& p, const OverlayWidgetConfig& widget, const OverlayState& state, const QRectF& rect,
                        double H, double fontScale)
{
    const QString label = rendererDash(state.showType);
    const QString value = rendererDash(state.showNumber);
    const double labelSize = fitOverlayFontSize(label, widget.fontFamily, std::max(0.024 * H, 12.0) * fontScale,
                                                          QFont::DemiBold, rect.width(), 0.65);
    const RendererText lt = rendererMeasure(label, widget.fontFamily, labelSize, QFont::DemiBold);
    const double padH = std::max(0.014 * H * fontScale, 8.0);
    const double gap = std::max(0.012 * H * fontScale, 8.0);
    const double padV = std::max(0.006 * H * fontScale, 5.0);
    const double room = std::max(0.0, rect.width() - lt.width - 2 * padH - gap);
    const double valueSize = fitOverlayFontSize(value, widget.fontFamily, 0.038 * H * fontScale, QFont::Bold,
                                                          room, 0.6);
    const RendererText vt = rendererMeasure(value, widget.fontFamily, valueSize, QFont::Bold);
    const double labelTop = rect.center().y() - lt.lineHeight / 2;
    OverlayShadow::paint(p, QRectF(rect.left(), labelTop, lt.width, lt.lineHeight), rendererBlack(0.75), 3,
                         QPointF(1, 1), [&](QPainter& layer) {
                             rendererDrawLine(layer, label, lt, Qt::white, TextJustification::leading, rect.left(),
                                              labelTop, lt.width);
                         });
    const double start = std::min(rect.left() + lt.width + gap, rect.right() - (vt.width + 2 * padH));
    const double width = std::min(vt.width + 2 * padH, rect.right() - start);
    const double height = valueSize + 2 * padV;
    const QRectF pill(start, rect.center().y() - height / 2, std::max(0.0, width), height);
    rendererCapsule(p, pill, rendererWhite(0.18));
    const double valueTop = pill.center().y() - vt.lineHeight / 2;
    OverlayShadow::paint(p, QRectF(pill.left() + padH, valueTop, vt.width, vt.lineHeight), rendererBlack(0.85), 4,
                         QPointF(1, 1), [&](QPainter& layer) {
                             rendererDrawLine(layer, value, vt, Qt::white, TextJustification::leading,
                                              pill.left() + padH, valueTop, vt.width);
                         });
}

void rendererLTC(QPainter& p, const OverlayWidgetConfig& widget, const OverlayState& state, const QRectF& rect,
                 double H, double fontScale)
{
    if (state.ltcString.isEmpty())
        return;
    QColor colour;
    QColor glow;
    switch (state.ltcStatus) {
    case LTCStatus::locked:
        colour = QColor::fromRgbF(0.2f, 0.9f, 0.2f);
        glow = QColor::fromRgbF(0.1f, 0.7f, 0.1f, 0.55f);
        break;
    case LTCStatus::weakSignal:
        colour = QColor::fromRgbF(1.0f, 0.8f, 0.0f);
        glow = QColor::fromRgbF(0.8f, 0.6f, 0.0f, 0.55f);
        break;
    default:
        colour = QColor::fromRgbF(0.95f, 0.15f, 0.15f);
        glow = QColor::fromRgbF(0.8f, 0.1f, 0.1f, 0.55f);
        break;
    }
    const double size = fitOverlayFontSize(state.ltcString, widget.fontFamily, 0.055 * H * fontScale,
                                                     QFont::Bold, rect.width(), 0.72);
    const RendererText t = rendererMeasure(state.ltcString, widget.fontFamily, size, QFont::Bold);
    const QRectF bounds(rect.left(), rect.top(), std::max(rect.width(), t.width), t.lineHeight);
    const auto draw = [&](QPainter& layer) {
        rendererDrawLine(layer, state.ltcString, t, colour, TextJustification::trailing, rect.left(), rect.top(),
                         rect.width());
    };
    // The glow twice: wide and soft, then closer.
    OverlayShadow::paintShadowOnly(p, bounds, glow, 24, QPointF(0, 0), draw);
    OverlayShadow::paint(p, bounds, glow, 10, QPointF(0, 0), draw);
}

void rendererCueLine(QPainter& p, const OverlayWidgetConfig& widget, const OverlayState& state, const QRectF& rect,
                     double H, double fontScale)
{
    const auto [prefix, rest] = rendererSplitCue(state.cueString);
    if (prefix.isEmpty() && rest.isEmpty())
        return;
    const double d = 0.044 * H;
    const CueMarqueeText::Layout layout
        = CueMarqueeText::layout(prefix.isEmpty() ? std::nullopt : std::optional<QString>(prefix), rest, d,
                                 rect.width(), fontScale, widget.fontFamily, 1.8);
    const double shift = layout.scrolls && layout.cycleWidth > 0
        ? std::fmod(std::max(0.0, state.cueScrollTime) * layout.speed, layout.cycleWidth)
        : 0;
    CueMarqueeText::paint(p, rect, layout, Qt::white, shift, true);
}

// Kinds whose views the canvas and widget images draw but the per-frame
// direct path does not.
void rendererViewOnlyKind(QPainter& p, const OverlayWidgetConfig& widget, const OverlayState& state,
                          const QRectF& rect, double H, double fontScale)
{
    switch (widget.kind) {
    case OverlayWidgetKind::timecodeSource:
        TimecodeSourcePill::paint(p, rect, state.timecodeSource, fontScale, widget.fontFamily);
        return;
    case OverlayWidgetKind::recordingStatus:
        if (state.isRecording)
            RecordingStatusIndicator::paint(p, rect, false, fontScale, widget.fontFamily);
        return;
    case OverlayWidgetKind::cueProgress:
        if (state.cueProgress)
            CueProgressPillView::paint(p, rect, *state.cueProgress, H, fontScale, widget.fontFamily);
        return;
    case OverlayWidgetKind::showState:
        ShowStateWidgetView::paint(p, rect, state.showStateDisplay, fontScale, widget.fontFamily);
        return;
    case OverlayWidgetKind::qlabRunningCues: {
        const int rows = std::max(1, widget.maxCues);
        const double rowHeight = rect.height() / rows;
        double y = rect.top();
        for (const QLabRunningCue& cue : state.qlabRunningCues.mid(0, rows)) {
            const QRectF row(rect.left(), y, rect.width(), rowHeight * 0.86);
            rendererCapsule(p, row, rendererBlack(0.5));
            const double fraction = std::clamp(cue.percentElapsed, 0.0, 1.0);
            p.fillRect(QRectF(row.left(), row.bottom() - 2, row.width() * fraction, 2), QColor(59, 110, 246));
            const double seconds = state.qlabShowRemainingTime && cue.duration > 0
                ? std::max(0.0, cue.duration - cue.elapsed)
                : std::max(0.0, cue.elapsed);
            const qint64 whole = qint64(seconds);
            const QString time = QStringLiteral("%1%2:%3")
                                     .arg(state.qlabShowRemainingTime ? QStringLiteral("-") : QString())
                                     .arg(whole / 60)
                                     .arg(whole % 60, 2, 10, QLatin1Char('0'));
            const QString title = (cue.number.trimmed().isEmpty() ? QString() : cue.number.trimmed() + QStringLiteral("  "))
                + cue.name;
            const double size = row.height() * 0.5 * fontScale;
            const RendererText timeText = rendererMeasure(time, widget.fontFamily, size, QFont::Bold);
            const RendererText titleText = rendererMeasure(title, widget.fontFamily, size, QFont::DemiBold);
            const double pad = row.height() * 0.35;
            const double top = row.center().y() - titleText.lineHeight / 2;
            p.save();
            p.setClipRect(row.adjusted(pad, 0, -(timeText.width + 2 * pad), 0));
            rendererDrawLine(p, title, titleText, Qt::white, TextJustification::leading, row.left() + pad, top, row.width());
            p.restore();
            rendererDrawLine(p, time, timeText, Qt::white, TextJustification::trailing, row.left(), top,
                             row.width() - pad);
            y += rowHeight;
        }
        return;
    }
    default:
        return;
    }
}

// Draws one widget as its view does, into `p`: the direct kinds of the
// frame path, and with `views` also the kinds only views draw.
void rendererPaintWidget(QPainter& p, const OverlayWidgetConfig& widget, const OverlayState& state, const QRectF& rect,
                         double H, bool views, const std::function<std::optional<QImage>()>& png)
{
    const double fontScale = std::max(widget.fontScale, 0.6);
    const QColor colour = textColor(widget);
    switch (widget.kind) {
    case OverlayWidgetKind::showName:
        rendererTextWidget(p, widget, rect, state.showName.toUpper(), std::max(0.032 * H, 14.0) * fontScale, QFont::Bold,
                           0.65, colour, 0.75, 3);
        return;
    case OverlayWidgetKind::showType:
        rendererTextWidget(p, widget, rect, rendererDash(state.showType), std::max(0.024 * H, 12.0) * fontScale,
                           QFont::DemiBold, 0.65, colour, 0.75, 3);
        return;
    case OverlayWidgetKind::showNumber:
        rendererShowNumber(p, widget, state, rect, H, fontScale);
        return;
    case OverlayWidgetKind::ltc:
        rendererLTC(p, widget, state, rect, H, fontScale);
        return;
    case OverlayWidgetKind::cueNumber:
        rendererCueNumber(p, widget, state, rect, H, fontScale);
        return;
    case OverlayWidgetKind::cueLabel:
        rendererTextWidget(p, widget, rect, rendererDash(state.cueLabel), 0.04 * H * fontScale, QFont::DemiBold, 0.65,
                           colour, 0.85, 4);
        return;
    case OverlayWidgetKind::audioScene:
        rendererTextWidget(p, widget, rect, rendererDash(state.audioScene), 0.04 * H * fontScale, QFont::DemiBold, 0.65,
                           colour, 0.85, 4);
        return;
    case OverlayWidgetKind::cueElapsed:
        if (state.cueElapsed)
            rendererChip(p, widget, rect, *state.cueElapsed, H, fontScale);
        return;
    case OverlayWidgetKind::prevCueDuration:
        if (state.prevCueDuration)
            rendererChip(p, widget, rect, *state.prevCueDuration, H, fontScale);
        return;
    case OverlayWidgetKind::cueLine:
        rendererCueLine(p, widget, state, rect, H, fontScale);
        return;
    case OverlayWidgetKind::secondaryCueLine: {
        if (widget.lxTrackKey.isEmpty())
            return;
        const QString cue = state.lightingCueByTrack.value(widget.lxTrackKey);
        if (cue.isEmpty())
            return;
        const QString name = state.lxTrackDisplayNames.value(widget.lxTrackKey);
        const QString text = widget.showTrackName && !name.isEmpty() ? name + QStringLiteral("  ") + cue : cue;
        rendererTextWidget(p, widget, rect, text, 0.03 * H * fontScale, QFont::DemiBold, std::nullopt, colour, 0.85, 4);
        return;
    }
    case OverlayWidgetKind::customText:
        rendererTextWidget(p, widget, rect, state.expandCompanionVariables(widget.customText).trimmed(),
                           std::max(0.022 * H, 10.0) * fontScale, QFont::DemiBold, 0.55, colour, 0, 0);
        return;
    case OverlayWidgetKind::pngImage: {
        const std::optional<QImage> image = png();
        if (!image || image->isNull() || rect.isEmpty())
            return;
        const QSizeF fitted = QSizeF(image->size()).scaled(rect.size(), Qt::KeepAspectRatio);
        const QRectF target(rect.center().x() - fitted.width() / 2, rect.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        p.save();
        p.setOpacity(std::clamp(widget.pngOpacity, 0.0, 1.0));
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, *image);
        p.restore();
        return;
    }
    case OverlayWidgetKind::wallClock:
        rendererTextWidget(p, widget, rect, formatWallClock(state.wallClockDate, widget.wallClockFormat),
                           0.034 * H * fontScale, QFont::Normal, 0.55, colour, 0.75, 3);
        return;
    case OverlayWidgetKind::numberLine:
        NumberLinePainter::paint(p, widget.numberLine, rect, H, fontScale, widget.fontFamily);
        return;
    case OverlayWidgetKind::theatremixCue:
        rendererTextWidget(p, widget, rect, state.theatremixCue, std::max(0.03 * H, 14.0) * fontScale, QFont::Bold, 0.5,
                           colour, 0.75, 3);
        return;
    case OverlayWidgetKind::positionData:
        rendererTextWidget(p, widget, rect,
                           state.expandPositionTokens(widget.positionTemplate, widget.positionUnitsFeet).trimmed(),
                           std::max(0.026 * H, 10.0) * fontScale, QFont::DemiBold, 0.5, colour, 0.85, 4);
        return;
    default:
        if (views)
            rendererViewOnlyKind(p, widget, state, rect, H, fontScale);
        return;
    }
}

QPainter::RenderHints rendererHints()
{
    return QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform;
}

}  // namespace

OverlayRenderer::OverlayRenderer() = default;

void OverlayRenderer::paintWidgetView(QPainter& painter, const OverlayWidgetConfig& widget, const OverlayState& state,
                                      const QRectF& rect, double pictureHeight,
                                      const std::function<std::optional<QImage>()>& png)
{
    const auto none = []() -> std::optional<QImage> { return std::nullopt; };
    painter.save();
    painter.setRenderHints(rendererHints());
    rendererPaintWidget(painter, widget, state, rect, pictureHeight, true, png ? png : none);
    painter.restore();
}

void OverlayRenderer::setPiPFrameSource(std::function<std::optional<QImage>(const QString&)> source)
{
    m_pipFrames = std::move(source);
}

void OverlayRenderer::setShowFolder(const QString& folder)
{
    m_pictures.setShowFolder(folder);
}

QMarginsF OverlayRenderer::snapshotInsets(OverlayWidgetKind kind, double frameHeight)
{
    const double u = std::max(0.006 * frameHeight, 4.0);
    switch (kind) {
    case OverlayWidgetKind::cueNumber:
    case OverlayWidgetKind::cueElapsed:
    case OverlayWidgetKind::cueLine:
        return QMarginsF(u, u, u, 1.5 * u);  // left, top, right, bottom
    case OverlayWidgetKind::showName:
    case OverlayWidgetKind::showType:
    case OverlayWidgetKind::showNumber:
    case OverlayWidgetKind::cueLabel:
    case OverlayWidgetKind::customText:
    case OverlayWidgetKind::wallClock:
        return QMarginsF(u, u, u, u);
    case OverlayWidgetKind::timecodeSource:
        return QMarginsF(0.75 * u, 0.75 * u, 0.75 * u, 0.75 * u);
    case OverlayWidgetKind::ltc:
        return QMarginsF(2.5 * u, 2.5 * u, 2.5 * u, 2.5 * u);
    default:
        return QMarginsF();
    }
}

QString OverlayRenderer::widgetSnapshotKey(const OverlayWidgetConfig& widget, const OverlayState& state, int width,
                                           int height)
{
    const QRectF rect = rendererWidgetRect(widget, QSizeF(width, height));
    QString values;
    switch (widget.kind) {
    case OverlayWidgetKind::showName: values = state.showName; break;
    case OverlayWidgetKind::showType: values = state.showType; break;
    case OverlayWidgetKind::showNumber: values = state.showType + QLatin1Char('\x1f') + state.showNumber; break;
    case OverlayWidgetKind::ltc: values = state.ltcString + QLatin1Char('\x1f') + QString::number(int(state.ltcStatus)); break;
    case OverlayWidgetKind::timecodeSource: values = QString::number(int(state.timecodeSource)); break;
    case OverlayWidgetKind::recordingStatus: values = QString::number(state.isRecording); break;
    case OverlayWidgetKind::cueNumber: {
        values = state.cueNumber;
        for (const OverlayWidgetConfig& other : state.layoutPreset.widgets) {
            if (other.kind == OverlayWidgetKind::cueLabel && other.isVisible)
                values += QLatin1Char('\x1f') + QString::number(other.frame.x, 'f', 5);
        }
        break;
    }
    case OverlayWidgetKind::cueLabel: values = state.cueLabel; break;
    case OverlayWidgetKind::audioScene: values = state.audioScene; break;
    case OverlayWidgetKind::cueElapsed: values = state.cueElapsed.value_or(QString()); break;
    case OverlayWidgetKind::prevCueDuration: values = state.prevCueDuration.value_or(QString()); break;
    case OverlayWidgetKind::cueLine:
        values = state.cueString + QLatin1Char('\x1f') + QString::number(state.cueScrollTime, 'f', 3);
        break;
    case OverlayWidgetKind::secondaryCueLine:
        values = widget.lxTrackKey + QLatin1Char('\x1f') + state.lightingCueByTrack.value(widget.lxTrackKey)
            + QLatin1Char('\x1f') + state.lxTrackDisplayNames.value(widget.lxTrackKey) + QLatin1Char('\x1f')
            + QString::number(widget.showTrackName);
        break;
    case OverlayWidgetKind::customText: values = state.expandCompanionVariables(widget.customText); break;
    case OverlayWidgetKind::pngImage:
        values = widget.pngRelativePath.value_or(QString()) + QLatin1Char('\x1f')
            + QString::number(qHash(widget.pngBookmarkData.value_or(QByteArray()))) + QLatin1Char('\x1f')
            + QString::number(widget.pngOpacity, 'f', 3);
        break;
    case OverlayWidgetKind::wallClock: values = formatWallClock(state.wallClockDate, widget.wallClockFormat); break;
    case OverlayWidgetKind::numberLine:
        values = QString::fromUtf8(QJsonDocument(widget.numberLine.toJson()).toJson(QJsonDocument::Compact));
        break;
    case OverlayWidgetKind::qlabRunningCues: {
        values = QString::number(widget.maxCues) + QLatin1Char('\x1f') + QString::number(state.qlabShowRemainingTime);
        for (const QLabRunningCue& cue : state.qlabRunningCues.mid(0, std::max(1, widget.maxCues)))
            values += QLatin1Char('\x1f') + cue.number + QLatin1Char('\x1e') + cue.name + QLatin1Char('\x1e')
                + QString::number(qint64(cue.elapsed)) + QLatin1Char('\x1e') + QString::number(cue.percentElapsed, 'f', 3);
        break;
    }
    case OverlayWidgetKind::showState: {
        const ShowStateDisplay& d = state.showStateDisplay;
        values = d.label + QLatin1Char('\x1f') + d.timerText + QLatin1Char('\x1f') + QString::number(int(d.accent))
            + QLatin1Char('\x1f') + d.subtitle.value_or(QString()) + QLatin1Char('\x1f') + QString::number(d.hidden);
        break;
    }
    case OverlayWidgetKind::theatremixCue: values = state.theatremixCue; break;
    case OverlayWidgetKind::cueProgress:
        values = state.cueProgress ? QString::number(CueProgressPillView::percent(*state.cueProgress)) : QString();
        break;
    case OverlayWidgetKind::videoSource: values = widget.pipSourceKey().value_or(QString()); break;
    case OverlayWidgetKind::positionData:
        values = state.expandPositionTokens(widget.positionTemplate, widget.positionUnitsFeet);
        break;
    }
    return QStringList{widget.id.toString(QUuid::WithoutBraces),
                       overlayWidgetKindName(widget.kind),
                       QString::number(widget.fontScale, 'f', 3),
                       widget.fontFamily.value_or(QString()),
                       widget.color.value_or(QString()),
                       widget.wallClockFormat,
                       QString::number(int(std::lround(rect.width()))),
                       QString::number(int(std::lround(rect.height()))),
                       values}
        .join(QLatin1Char('|'));
}

std::optional<QImage> OverlayRenderer::pngImage(const OverlayWidgetConfig& widget) const
{
    // The main thread never waits on the disk: it draws what is decoded.
    return isMainThread() ? m_pictures.cachedPicture(widget) : m_pictures.picture(widget);
}

void OverlayRenderer::drawOverlay(const OverlayState& state, QImage& frame)
{
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0)
        return;
    QPainter painter(&frame);
    if (!painter.isActive())
        return;
    painter.setRenderHints(rendererHints());
    const QSizeF size(frame.width(), frame.height());
    std::optional<QImage> canvas;
    {
        std::lock_guard lock(m_canvasLock);
        canvas = m_canvasSnapshot;
    }
    if (canvas && !canvas->isNull())
        painter.drawImage(QRectF(QPointF(0, 0), size), *canvas);
    else
        drawWidgets(painter, state, size);
    for (const OverlayWidgetConfig& widget : state.layoutPreset.widgets) {
        if (widget.isVisible && widget.kind == OverlayWidgetKind::videoSource)
            drawPictureInPicture(painter, widget, rendererWidgetRect(widget, size));
    }
}

void OverlayRenderer::drawWidgets(QPainter& painter, const OverlayState& state, QSizeF size)
{
    for (const OverlayWidgetConfig& widget : sortedByLayerOrder(state.layoutPreset.widgets)) {
        if (widget.isVisible && widget.kind != OverlayWidgetKind::videoSource)
            drawWidget(painter, widget, state, size);
    }
}

void OverlayRenderer::drawWidget(QPainter& painter, const OverlayWidgetConfig& widget, const OverlayState& state,
                                 QSizeF size)
{
    if (widget.kind == OverlayWidgetKind::showState && state.showStateDisplay.hidden)
        return;
    const QString key = widgetSnapshotKey(widget, state, int(size.width()), int(size.height()));
    std::optional<QImage> image;
    {
        std::lock_guard lock(m_widgetSnapshotLock);
        auto found = m_widgetSnapshotCache.constFind(key);
        if (found != m_widgetSnapshotCache.cend()) {
            image = *found;
        } else {
            auto last = m_lastWidgetSnapshot.constFind(widget.id);
            if (last != m_lastWidgetSnapshot.cend())
                image = *last;
        }
        if (image)
            m_lastWidgetSnapshot.insert(widget.id, *image);
    }
    const QRectF rect = rendererWidgetRect(widget, size);
    if (image) {
        const QRectF grown = rect.toRect().toRectF() + snapshotInsets(widget.kind, size.height());
        painter.drawImage(grown, *image);
        return;
    }
    rendererPaintWidget(painter, widget, state, rect, size.height(), false, [&] { return pngImage(widget); });
}

void OverlayRenderer::drawPictureInPicture(QPainter& painter, const OverlayWidgetConfig& widget, const QRectF& rect)
{
    std::optional<QImage> frame;
    if (const auto key = widget.pipSourceKey(); key && m_pipFrames)
        frame = m_pipFrames(*key);
    std::optional<double> aspect;
    if (frame && frame->width() > 0 && frame->height() > 0)
        aspect = double(frame->width()) / double(frame->height());
    const QRectF fitted = widget.pipContentRect(aspect, rect);
    const QRectF box = widget.pipCropRect(aspect, rect);
    const double radius = 0.06 * std::min(box.width(), box.height());
    QPainterPath rounded;
    rounded.addRoundedRect(box, radius, radius);
    painter.save();
    painter.fillPath(rounded, QColor::fromRgbF(0.05f, 0.05f, 0.05f, 0.85f));
    if (aspect) {
        painter.setClipPath(rounded);
        const double scale = std::max(fitted.width() / frame->width(), fitted.height() / frame->height())
            * std::max(widget.pipZoom, 1.0);
        const QSizeF drawn(frame->width() * scale, frame->height() * scale);
        painter.translate(fitted.center());
        painter.scale(widget.pipFlipH ? -1 : 1, widget.pipFlipV ? -1 : 1);
        painter.setOpacity(std::clamp(widget.pipOpacity, 0.0, 1.0));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(-drawn.width() / 2, -drawn.height() / 2, drawn.width(), drawn.height()), *frame);
    }
    painter.restore();
    if (widget.pipShowBorder) {
        painter.save();
        painter.setPen(QPen(rendererWhite(0.55), std::max(0.012 * box.height(), 1.0)));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(rounded);
        painter.restore();
    }
}

std::optional<QImage> OverlayRenderer::renderCanvasSnapshot(const OverlayState& state, QSize size) const
{
    if (size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    // A picture still being read would be missing from the canvas for as long
    // as the canvas is used: until it is decoded, frames are drawn widget by
    // widget (the writer's queue reads the file itself).
    for (const OverlayWidgetConfig& widget : state.layoutPreset.widgets) {
        if (widget.isVisible && widget.kind == OverlayWidgetKind::pngImage && rendererHasPictureSource(widget)
            && !pngImage(widget))
            return std::nullopt;
    }
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHints(rendererHints());
    for (const OverlayWidgetConfig& widget : sortedByLayerOrder(state.layoutPreset.widgets)) {
        if (!widget.isVisible || widget.kind == OverlayWidgetKind::videoSource)
            continue;
        rendererPaintWidget(painter, widget, state, rendererWidgetRect(widget, QSizeF(size)), size.height(), true,
                            [&] { return pngImage(widget); });
    }
    painter.end();
    return canvas;
}

void OverlayRenderer::setCanvasSnapshot(std::optional<QImage> image)
{
    std::lock_guard lock(m_canvasLock);
    m_canvasSnapshot = std::move(image);
}

bool OverlayRenderer::hasCanvasSnapshot() const
{
    std::lock_guard lock(m_canvasLock);
    return m_canvasSnapshot.has_value();
}

std::optional<QImage> OverlayRenderer::renderWidgetSnapshot(const OverlayWidgetConfig& widget,
                                                            const OverlayState& state, QSize canvas) const
{
    const QRect whole = rendererWidgetRect(widget, QSizeF(canvas)).toRect();
    if (whole.width() <= 0 || whole.height() <= 0)
        return std::nullopt;
    // No image of a picture that is still being read (it is drawn directly).
    if (widget.kind == OverlayWidgetKind::pngImage && rendererHasPictureSource(widget) && !pngImage(widget))
        return std::nullopt;
    const QMarginsF insets = snapshotInsets(widget.kind, canvas.height());
    const QRectF grown = whole.toRectF() + insets;
    QImage image(QSize(int(std::ceil(grown.width())), int(std::ceil(grown.height()))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(rendererHints());
    painter.translate(-grown.topLeft());
    rendererPaintWidget(painter, widget, state, whole.toRectF(), canvas.height(), true,
                        [&] { return pngImage(widget); });
    painter.end();
    return image;
}

void OverlayRenderer::prewarmWidgetSnapshots(const OverlayState& state, QSize canvas)
{
    QSet<QUuid> present;
    for (const OverlayWidgetConfig& widget : state.layoutPreset.widgets) {
        present.insert(widget.id);
        if (!widget.isVisible || widget.kind == OverlayWidgetKind::recordingStatus
            || widget.kind == OverlayWidgetKind::videoSource)
            continue;
        const QString key = widgetSnapshotKey(widget, state, canvas.width(), canvas.height());
        if (hasWidgetSnapshot(key))
            continue;
        if (const auto image = renderWidgetSnapshot(widget, state, canvas))
            storeWidgetSnapshot(*image, key);
    }
    // Widgets stored without an id get a new one on every load: keep last
    // images only for the widgets of the layout in use.
    std::lock_guard lock(m_widgetSnapshotLock);
    for (auto it = m_lastWidgetSnapshot.begin(); it != m_lastWidgetSnapshot.end();) {
        if (present.contains(it.key()))
            ++it;
        else
            it = m_lastWidgetSnapshot.erase(it);
    }
}

void OverlayRenderer::storeWidgetSnapshot(const QImage& image, const QString& key)
{
    std::lock_guard lock(m_widgetSnapshotLock);
    if (!m_widgetSnapshotCache.contains(key))
        m_widgetSnapshotOrder.append(key);
    m_widgetSnapshotCache.insert(key, image);
    while (m_widgetSnapshotOrder.size() > kWidgetSnapshotLimit)
        m_widgetSnapshotCache.remove(m_widgetSnapshotOrder.takeFirst());
}

int OverlayRenderer::widgetSnapshotCount() const
{
    std::lock_guard lock(m_widgetSnapshotLock);
    return int(m_widgetSnapshotCache.size());
}

bool OverlayRenderer::hasWidgetSnapshot(const QString& key) const
{
    std::lock_guard lock(m_widgetSnapshotLock);
    return m_widgetSnapshotCache.contains(key);
}

int OverlayRenderer::lastWidgetSnapshotCount() const
{
    std::lock_guard lock(m_widgetSnapshotLock);
    return int(m_lastWidgetSnapshot.size());
}

}  // namespace corvallet
