/*
 * Stacks the pills of the running-cues widget upward from the bottom of its frame and draws them.
 * Painting first asks layout for the rectangles, then draws the overflow line and each row with
 * the look found under its cue id. Layout can also be called alone to learn where rows will land,
 * and fades and slides do not affect it.
 */
#include "overlays/QLabRunningCuesPainter.h"

#include "overlays/OverlayFont.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace corvallet {

QList<QLabRunningCuesPainter::Row> QLabRunningCuesPainter::layout(const QRectF& frame, const Input& in,
                                                                  QRectF* overflowRect)
{
    QList<Row> rows;
    const double pill = QLabRunningCuePillView::height(in.canvasHeight, in.fontFamily);
    double bottom = frame.bottom();
    // Placed from the last item up, but prepended, so rows.at(i) belongs to items.at(i), which
    // paint() relies on. With a bottom of 100 and pills 30 high, the last spans 70 to 100 and the
    // one before 37 to 67.
    for (qsizetype i = in.items.size() - 1; i >= 0; --i) {
        const QRectF rect(frame.left(), bottom - pill, frame.width(), pill);
        rows.prepend({in.items.at(i).cue.id, rect, in.items.at(i).finishing});
        bottom = rect.top() - kSpacing;
    }
    if (overflowRect) {
        *overflowRect = QRectF();
        if (!in.overflowText.isEmpty()) {
            // bottom already lies one gap above the top pill, so the line needs no spacing of its
            // own. Paint uses the same font, which keeps the text fitting this height.
            const QFont font = overlayWidgetFont(in.fontFamily, overflowFontSize(in.canvasHeight), QFont::Medium);
            const double h = std::ceil(QFontMetricsF(font).height());
            *overflowRect = QRectF(frame.left() + 4, bottom - h, std::max(0.0, frame.width() - 4), h);
        }
    }
    return rows;
}

void QLabRunningCuesPainter::paint(QPainter& p, const QRectF& frame, const Input& in)
{
    QRectF overflow;
    const QList<Row> rows = layout(frame, in, &overflow);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // An empty overflow text leaves the rectangle null.
    if (!overflow.isNull() && in.overflowOpacity > 0) {
        p.save();
        p.setOpacity(p.opacity() * std::clamp(in.overflowOpacity, 0.0, 1.0));
        p.setFont(overlayWidgetFont(in.fontFamily, overflowFontSize(in.canvasHeight), QFont::Medium));
        p.setPen(QColor::fromRgbF(1, 1, 1, 0.45f));
        p.drawText(overflow, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, in.overflowText);
        p.restore();
    }
    const auto drawRow = [&](const QLabRunningCuesModel::RenderItem& item, const QRectF& rect) {
        // An id without an entry gets the default look: full opacity and no offset.
        const RowLook look = in.looks.value(item.cue.id);
        // A fully faded row is not drawn but keeps its place in the column.
        if (look.opacity <= 0)
            return;
        QLabRunningCuePillView::Input pill;
        pill.cue = item.cue;
        pill.now = in.now;
        pill.canvasHeight = in.canvasHeight;
        pill.showRemainingTime = in.showRemainingTime;
        pill.isFinishing = item.finishing;
        pill.fontFamily = in.fontFamily;
        pill.panicLevel = in.panicLevel;
        pill.landLevel = look.landLevel;
        // The two fades multiply: a finishing row at rest has 0.5, and halfway through its exit
        // 0.5 * 0.5 = 0.25.
        pill.opacity = look.opacity * (look.finishingOpacity >= 0 ? look.finishingOpacity : item.finishing ? 0.5 : 1.0);
        // Only the drawn rectangle slides; the neighbouring rows stay put.
        QLabRunningCuePillView::paint(p, rect.translated(look.offset), pill);
    };
    for (qsizetype i = 0; i < rows.size(); ++i)
        drawRow(in.items.at(i), rows.at(i).rect);
    p.restore();
}

}  // namespace corvallet
