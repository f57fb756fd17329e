#include "overlays/RecordingOverlayWidgetSnapshotView.h"

#include "overlays/CueMarqueeText.h"
#include "overlays/OverlayDrawBounds.h"
#include "overlays/OverlayFont.h"
#include "overlays/QLabRunningCuesModel.h"
#include "overlays/QLabRunningCuesPainter.h"
#include "overlays/CueTimingPill.h"
#include "overlays/OverlayLayerOrder.h"
#include "overlays/CueProgressPillView.h"
#include "overlays/RecordingNumberLineWidgetSnapshotView.h"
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

// One line (as rendererDrawLine) over its blurred shadow in `bounds`; the
// layers are kept per line as drawn, so an unchanged text costs no blur.
// `glowOnly` draws the shadow alone (the wide pass of a glow).
void rendererShadowedText(QPainter& p, const QRectF& bounds, const QColor& shadow, double blur, QPointF offset,
                          const QString& text, const RendererText& t, const QColor& colour,
                          TextJustification justification, double x, double y, double width, bool glowOnly = false)
{
    const QString key = QStringLiteral("line|%1|%2|%3|%4|%5,%6,%7")
                            .arg(text, t.font.toString())
                            .arg(colour.rgba(), 8, 16)
                            .arg(int(justification))
                            .arg(x - bounds.left(), 0, 'f', 3)
                            .arg(y - bounds.top(), 0, 'f', 3)
                            .arg(width, 0, 'f', 3);
    const auto draw = [&](QPainter& layer) { rendererDrawLine(layer, text, t, colour, justification, x, y, width); };
    if (glowOnly)
        OverlayShadow::paintShadowOnlyCached(p, bounds, shadow, blur, offset, key, draw);
    else
        OverlayShadow::paintCached(p, bounds, shadow, blur, offset, key, draw);
}

void rendererShadowedLine(QPainter& p, const QString& text, const RendererText& t, const QColor& colour,
                          TextJustification justification, const QRectF& rect, double shadowAlpha, double blur)
{
    const QRectF bounds(rect.left(), rect.top(), std::max(rect.width(), t.width), t.lineHeight);
    rendererShadowedText(p, bounds, rendererBlack(shadowAlpha), blur, QPointF(1, 1), text, t, colour, justification,
                         rect.left(), rect.top(), rect.width());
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
    rendererShadowedText(p, QRectF(textRect.left(), top, textRect.width(), t.lineHeight), rendererBlack(0.85), 4,
                         QPointF(1, 1), text, t, textColor(widget), TextJustification::leading, textRect.left(), top,
                         textRect.width());
}

QDateTime recordedFrameDate(const OverlayState& state)
{
    return state.wallClockDate.isValid() ? state.wallClockDate : QDateTime::currentDateTimeUtc();
}

// The running-cues model of one recorded frame: the renderer's memory (the
// cues that stopped in the last 3 s linger) brought to the frame's cues, or
// without it a model that knows only the cues running at the frame's date.
QLabRunningCuesModel recordedRunningCuesModel(const OverlayWidgetConfig& widget, const OverlayState& state,
                                              const QLabRunningCuesModel* memory)
{
    QLabRunningCuesModel model = memory ? *memory : QLabRunningCuesModel();
    model.setMaxCues(widget.maxCues);
    model.setCues(state.qlabRunningCues, recordedFrameDate(state));
    return model;
}

// The running cues of one recorded frame, as the live widget lists them at
// rest (no slides or flashes: a frame is a still).
QLabRunningCuesPainter::Input recordedRunningCues(const OverlayWidgetConfig& widget, const OverlayState& state, double H,
                                                  const QLabRunningCuesModel* memory)
{
    const QDateTime now = recordedFrameDate(state);
    const QLabRunningCuesModel model = recordedRunningCuesModel(widget, state, memory);
    QLabRunningCuesPainter::Input input;
    input.items = model.renderItems(now);
    input.overflowText = model.overflowText(now);
    input.now = now;
    input.canvasHeight = H;
    input.showRemainingTime = state.qlabShowRemainingTime;
    input.fontFamily = widget.fontFamily;
    return input;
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
    rendererShadowedText(p, QRectF(rect.left(), labelTop, lt.width, lt.lineHeight), rendererBlack(0.75), 3,
                         QPointF(1, 1), label, lt, Qt::white, TextJustification::leading, rect.left(), labelTop,
                         lt.width);
    const double start = std::min(rect.left() + lt.width + gap, rect.right() - (vt.width + 2 * padH));
    const double width = std::min(vt.width + 2 * padH, rect.right() - start);
    const double height = valueSize + 2 * padV;
    const QRectF pill(start, rect.center().y() - height / 2, std::max(0.0, width), height);
    rendererCapsule(p, pill, rendererWhite(0.18));
    const double valueTop = pill.center().y() - vt.lineHeight / 2;
    rendererShadowedText(p, QRectF(pill.left() + padH, valueTop, vt.width, vt.lineHeight), rendererBlack(0.85), 4,
                         QPointF(1, 1), value, vt, Qt::white, TextJustification::leading, pill.left() + padH,
                         valueTop, vt.width);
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
    // The glow twice: wide and soft, then closer.
    rendererShadowedText(p, bounds, glow, 24, QPointF(0, 0), state.ltcString, t, colour, TextJustification::trailing,
                         rect.left(), rect.top(), rect.width(), true);
    rendererShadowedText(p, bounds, glow, 10, QPointF(0, 0), state.ltcString, t, colour, TextJustification::trailing,
                         rect.left(), rect.top(), rect.width());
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
                          const QRectF& rect, double H, double fontScale, const QLabRunningCuesModel* runningCues)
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
    case OverlayWidgetKind::qlabRunningCues:
        QLabRunningCuesPainter::paint(p, rect, recordedRunningCues(widget, state, H, runningCues));
        return;
    default:
        return;
    }
}

// Draws one widget as its view does, into `p`: the direct kinds of the
// frame path, and with `views` also the kinds only views draw.
void rendererPaintWidget(QPainter& p, const OverlayWidgetConfig& widget, const OverlayState& state, const QRectF& rect,
                         double H, bool views, const std::function<std::optional<QImage>()>& png,
                         const QLabRunningCuesModel* runningCues = nullptr)
{
    const double fontScale = std::max(drawnFontScale(widget.fontScale), 0.6);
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
            CueTimingPill::paint(p, rect, *state.cueElapsed, widget, H);
        return;
    case OverlayWidgetKind::prevCueDuration:
        if (state.prevCueDuration)
            CueTimingPill::paint(p, rect, *state.prevCueDuration, widget, H);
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
        RecordingNumberLineWidgetSnapshotView::paint(p, widget.numberLine, rect, H, fontScale, widget.fontFamily);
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
            rendererViewOnlyKind(p, widget, state, rect, H, fontScale, runningCues);
        return;
    }
}

QPainter::RenderHints rendererHints()
{
    return QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform;
}

}  // namespace

QMarginsF RecordingOverlayWidgetSnapshotView::insets(OverlayWidgetKind kind, double frameHeight)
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

void RecordingOverlayWidgetSnapshotView::paint(QPainter& painter, const OverlayWidgetConfig& widget,
                                               const OverlayState& state, const QRectF& rect, double pictureHeight,
                                               const PictureSource& png, const QLabRunningCuesModel* runningCues)
{
    const auto none = []() -> std::optional<QImage> { return std::nullopt; };
    painter.save();
    painter.setRenderHints(rendererHints());
    rendererPaintWidget(painter, widget, state, rect, pictureHeight, true, png ? png : none, runningCues);
    painter.restore();
}

void RecordingOverlayWidgetSnapshotView::paintFrameKinds(QPainter& painter, const OverlayWidgetConfig& widget,
                                                         const OverlayState& state, const QRectF& rect,
                                                         double pictureHeight, const PictureSource& png)
{
    rendererPaintWidget(painter, widget, state, rect, pictureHeight, false, png);
}

std::optional<QImage> RecordingOverlayWidgetSnapshotView::renderImage(const OverlayWidgetConfig& widget,
                                                                      const OverlayState& state, QSize canvas,
                                                                      const PictureSource& png,
                                                                      const QLabRunningCuesModel* runningCues)
{
    const QRect whole = rendererWidgetRect(widget, QSizeF(canvas)).toRect();
    if (whole.width() <= 0 || whole.height() <= 0)
        return std::nullopt;
    // No image of a picture that is still being read (it is drawn directly).
    if (widget.kind == OverlayWidgetKind::pngImage && rendererHasPictureSource(widget) && !png())
        return std::nullopt;
    const QRectF grown = whole.toRectF() + insets(widget.kind, canvas.height());
    QImage image(QSize(int(std::ceil(grown.width())), int(std::ceil(grown.height()))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(rendererHints());
    painter.translate(-grown.topLeft());
    rendererPaintWidget(painter, widget, state, whole.toRectF(), canvas.height(), true, png, runningCues);
    painter.end();
    return image;
}

QList<QLabRunningCuesModel::RenderItem> RecordingOverlayWidgetSnapshotView::runningCueItems(
    const OverlayWidgetConfig& widget, const OverlayState& state, const QLabRunningCuesModel* runningCues)
{
    return recordedRunningCuesModel(widget, state, runningCues).renderItems(recordedFrameDate(state));
}

QRectF RecordingOverlayWidgetSnapshotView::frame(const OverlayWidgetConfig& widget, QSizeF canvas)
{
    return rendererWidgetRect(widget, canvas);
}

bool RecordingOverlayWidgetSnapshotView::namesPicture(const OverlayWidgetConfig& widget)
{
    return rendererHasPictureSource(widget);
}

QPainter::RenderHints RecordingOverlayWidgetSnapshotView::renderHints()
{
    return rendererHints();
}

}  // namespace corvallet
