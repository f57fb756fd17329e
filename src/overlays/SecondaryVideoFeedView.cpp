/*
 * Draws a second video picture inside a widget's frame, with rounded corners, or a glyph and a
 * short text when there is no picture. geometry() gives both the place of the whole picture and
 * the part of it left visible by the crops. paint() clips to the visible part but sizes and
 * centres the picture on the whole place, so cropping never rescales it. A caller can prepare a
 * picture of drawnSize() in advance and pass it to paint() as `scaled`.
 */
#include "overlays/SecondaryVideoFeedView.h"

#include "overlays/OverlayDrawBounds.h"
#include "overlays/OverlayFont.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// A picture-in-picture glyph: a frame with a small filled frame inside.
void feedGlyph(QPainter& p, const QRectF& box, const QColor& colour)
{
    const double w = box.width();
    // The outer frame is 0.72 as high as it is wide, the shape of the box paint() passes. The
    // inner one sits near the lower right corner, 0.12 of the width from the right and 0.1 from
    // the bottom.
    const QRectF outer(box.center().x() - w / 2, box.center().y() - w * 0.36, w, w * 0.72);
    p.setPen(QPen(colour, std::max(w * 0.07, 1.0)));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(outer, w * 0.1, w * 0.1);
    const QRectF inner(outer.right() - w * 0.5, outer.bottom() - w * 0.36, w * 0.38, w * 0.26);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(inner, w * 0.05, w * 0.05);
}

}  // namespace

SecondaryVideoFeedView::Geometry SecondaryVideoFeedView::geometry(const OverlayWidgetConfig& widget,
                                                                  const QRectF& frame, std::optional<double> aspect)
{
    Geometry g;
    g.picture = widget.pipContentRect(aspect, frame);
    g.visible = widget.pipCropRect(aspect, frame);
    // Corners follow the shorter visible side and the border the visible height, so both change
    // with the crops.
    g.cornerRadius = std::min(g.visible.width(), g.visible.height()) * 0.06;
    g.borderWidth = std::max(g.visible.height() * 0.012, 1.0);
    return g;
}

QString SecondaryVideoFeedView::placeholderText(const OverlayWidgetConfig& widget)
{
    return widget.pipSourceKey() ? QCoreApplication::translate("SecondaryVideoFeedView", "NO SIGNAL")
                                 : QCoreApplication::translate("SecondaryVideoFeedView", "NO SOURCE");
}

QSizeF SecondaryVideoFeedView::drawnSize(const OverlayWidgetConfig& widget, const QRectF& frame, QSize pictureSize)
{
    // Guards the division by the height below as well.
    if (pictureSize.isEmpty())
        return QSizeF();
    const Geometry g = geometry(widget, frame, double(pictureSize.width()) / double(pictureSize.height()));
    // Expanding covers the whole place and lets the longer side overhang: a 1920 by 1080 picture
    // in a place of 400 by 400 becomes about 711 by 400, before the zoom.
    return QSizeF(pictureSize).scaled(g.picture.size(), Qt::KeepAspectRatioByExpanding) * drawnZoom(widget.pipZoom);
}

void SecondaryVideoFeedView::paint(QPainter& p, const QRectF& frame, const OverlayWidgetConfig& widget,
                                   const std::optional<QImage>& picture, const std::optional<QImage>& scaled)
{
    // The height test protects the aspect division; without a picture geometry() gets no aspect.
    const bool hasPicture = picture && !picture->isNull() && picture->height() > 0;
    const std::optional<double> aspect =
        hasPicture ? std::optional<double>(double(picture->width()) / double(picture->height())) : std::nullopt;
    const Geometry g = geometry(widget, frame, aspect);
    if (g.visible.width() <= 0 || g.visible.height() <= 0)
        return;
    QPainterPath rounded;
    rounded.addRoundedRect(g.visible, g.cornerRadius, g.cornerRadius);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // This inner save holds the clip, flip, shift and opacity of the picture, so that none of them
    // reach the border.
    p.save();
    p.setClipPath(rounded, Qt::IntersectClip);
    // Filled before the opacity is set, so a translucent picture lies over a backing that does not
    // fade with it.
    p.fillPath(rounded, QColor::fromRgbF(0, 0, 0, 0.85f));
    if (hasPicture) {
        // Filling the picture's place, keeping its own aspect; the crops cut
        // into it rather than squeezing it.
        const QSizeF drawn = drawnSize(widget, frame, picture->size());
        // With the origin at the picture's centre, a flip mirrors it in place and the target runs
        // from minus half to plus half its size.
        p.translate(g.picture.center());
        p.scale(widget.pipFlipH ? -1 : 1, widget.pipFlipV ? -1 : 1);
        p.setOpacity(p.opacity() * drawnOpacity(widget.pipOpacity));
        const QRectF target(-drawn.width() / 2, -drawn.height() / 2, drawn.width(), drawn.height());
        // A prepared picture counts only if its size equals the rounded drawn size; one left from
        // another zoom or frame is passed over and the full picture is scaled here.
        if (scaled && scaled->size() == drawn.toSize())
            p.drawImage(target.topLeft(), *scaled);
        else
            p.drawImage(target, *picture);
    } else {
        const QColor faint = QColor::fromRgbF(1, 1, 1, 0.45f);
        const double glyph = std::max(g.visible.height() * 0.28, 12.0);
        const QFont font = overlayWidgetFont(widget.fontFamily, std::max(g.visible.height() * 0.1, 7.0), QFont::DemiBold);
        const double textHeight = std::ceil(QFontMetricsF(font).height());
        // Glyph, a space of 4 and one text line are centred as a block. At a visible height of 200
        // the glyph is 56 wide and 40.32 high, and the text starts 44.32 below the top.
        const double total = glyph * 0.72 + 4 + textHeight;
        const double top = g.visible.center().y() - total / 2;
        feedGlyph(p, QRectF(g.visible.center().x() - glyph / 2, top, glyph, glyph * 0.72), faint);
        p.setFont(font);
        p.setPen(faint);
        // The text may overrun its rectangle, but the rounded clip still cuts it at the feed's
        // edge.
        p.drawText(QRectF(g.visible.left(), top + glyph * 0.72 + 4, g.visible.width(), textHeight),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, placeholderText(widget));
    }
    // Ends the clip before the border is drawn, since its stroke is centred on the outline and the
    // outer half would be cut off.
    p.restore();
    if (widget.pipShowBorder) {
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.55f), g.borderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawPath(rounded);
    }
    p.restore();
}

}  // namespace corvallet
