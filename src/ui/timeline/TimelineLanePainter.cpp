/*
 * Paints the timeline from a prepared scene and records, while painting, what the pointer handlers
 * can find under a point. paintScene walks the layout's rows, paintRow sends each to the method
 * for its kind, and paintOverlays then draws what crosses the lanes. The methods turn times into x
 * with xForTime and only read m_scene; what they leave behind goes to m_out: the hits, the eased
 * looks and the zoom badge's text and rectangle. A lane that changes the painter's clip or opacity
 * puts it back, so the next row starts from the same state.
 */
#include "ui/timeline/TimelineLanePainter.h"

#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/notes/DepartmentColors.h"
#include "ui/timeline/NoteFlagShape.h"
#include "ui/timeline/NotesLaneModel.h"
#include "ui/timeline/TimelinePaint.h"
#include "ui/timeline/TimelineText.h"
#include "ui/timeline/WaveformLane.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {
using TP = TimelinePaint;
using W = Typography::Weight;
using Kind = TimelineLaneLayout::Kind;

QFont scrubberFont(double size, W weight, bool mono = false)
{
    return TP::font(size, int(weight), mono);
}

QColor lxGreen()
{
    return QColor::fromRgbF(0.55f, 0.88f, 0.55f);
}
QColor backwardFill()
{
    return QColor::fromRgbF(0.9f, 0.23f, 0.19f);
}
QColor backwardHighlight()
{
    return QColor::fromRgbF(1.0f, 0.34f, 0.28f);
}
}  // namespace

// Looks for the lane with row 0, which the waveform row shows; the other rows belong to track
// lanes. The result is a copy, and is empty when the list has no such lane.
std::optional<TimelineAudioLane> TimelineLanePainter::programmeLane() const
{
    for (const auto& lane : m_scene.in.audioLanes)
        if (lane.row == 0)
            return lane;
    return std::nullopt;
}

// Rebuilds the hit list from nothing, so it matches the picture just painted. Every eased value is
// asked for between beginSweep and endSweep; code that reads m_out.transitions has to stay inside
// that pair. The overlays come last so that their marks and hits lie above the lanes.
void TimelineLanePainter::paintScene(QPainter& p)
{
    m_out.hits.clear();
    m_out.hits.reserve(256);
    p.setRenderHint(QPainter::Antialiasing);
    m_out.transitions.beginSweep();
    for (const auto& row : m_scene.layout.rows)
        paintRow(p, row);
    paintOverlays(p);
    m_out.transitions.endSweep();
}

void TimelineLanePainter::paintRow(QPainter& p, const TimelineLaneLayout::Row& row)
{
    switch (row.kind) {
    case Kind::divider:
        p.fillRect(QRectF(0, row.y, width(), row.height), TP::white(row.dividerOpacity));
        break;
    case Kind::showSpans:
        paintShowSpans(p, row);
        break;
    case Kind::ruler:
        paintRuler(p, row);
        break;
    case Kind::ltcBand:
        paintLTCBand(p, row);
        break;
    case Kind::lx:
        paintLXLanes(p, row);
        break;
    case Kind::media:
        paintMediaLanes(p, row);
        break;
    case Kind::audio:
        paintAudioLane(p, row);
        break;
    case Kind::notes:
        paintNotesLane(p, row);
        break;
    case Kind::cuepoints:
        paintCuepointsLane(p, row);
        break;
    case Kind::psn:
        paintPSNLanes(p, row);
        break;
    case Kind::waveform:
        paintWaveformRow(p, row);
        break;
    case Kind::trackLane:
        paintTrackLane(p, row);
        break;
    case Kind::labels:
        paintTimeLabels(p, row);
        break;
    // Only height is reserved here; the buttons and the strip are widgets of the control bar.
    case Kind::controls:
        break;
    }
}

void TimelineLanePainter::paintShowSpans(QPainter& p, const TimelineLaneLayout::Row& row)
{
    // This W hides the weight alias for plain use only. In W::Bold the compiler looks up a name
    // before :: among types and namespaces, so the variable is passed over; the other lanes rely
    // on the same rule.
    const double W = width();
    p.save();
    p.setClipRect(QRectF(0, row.y, W, row.height));
    const QFont f = scrubberFont(7, W::Bold, true);
    for (const ShowSpan& s : m_scene.in.showSpans) {
        const double x0 = xForTime(s.start);
        const double x1 = xForTime(std::min(m_scene.in.duration, s.end));
        // w is the full width on screen, bar only the part inside the window. A span from x = -100
        // to 200 has w = 300 and a bar of 200 px; the full width decides whether a label is drawn,
        // and the label is centred and elided in the visible part.
        const double w = std::max(x1 - x0, 0.0);
        if (w <= 0.5)
            continue;
        const double left = std::max(x0, 0.0);
        const double right = std::min(x1, W);
        if (right <= left)
            continue;
        const QRectF bar(left, row.y + 2, right - left, row.height - 4);
        const QColor c = s.kind == ShowSpan::Kind::act ? QColor::fromRgbF(0.30f, 0.66f, 1.0f, 0.85f)
                                                       : QColor::fromRgbF(0.69f, 0.42f, 1.0f, 0.85f);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(bar, 2, 2);
        if (w > 46) {
            p.setFont(f);
            p.setPen(TP::black(0.75));
            const QRectF textRect = bar.adjusted(4, -2, -4, 2);
            p.drawText(textRect, Qt::AlignCenter,
                       QFontMetricsF(f).elidedText(s.label.toUpper(), Qt::ElideRight, textRect.width()));
        }
        Hit h{HitKind::showSpan, bar};
        h.help = s.label + QStringLiteral(" · ") + TimelineText::recordingTimecodeText(s.start, m_scene.in.fps)
            + QStringLiteral(" – ") + TimelineText::recordingTimecodeText(s.end, m_scene.in.fps);
        m_out.hits.append(h);
    }
    p.restore();
}

void TimelineLanePainter::paintRuler(QPainter& p, const TimelineLaneLayout::Row& row)
{
    const double W = width();
    p.fillRect(QRectF(0, row.y, W, row.height), TP::white(0.025));
    if (m_scene.in.duration > 0) {
        p.fillRect(QRectF(0, row.y + 2, W, 2), QColor::fromRgbF(0.29f, 0.52f, 0.98f, 0.55f));
        const double xp = xForTime(playheadTime());
        if (xp > 0)
            p.fillRect(QRectF(0, row.y + 2, std::min(W, xp), 2), QColor::fromRgbF(0.44f, 0.64f, 1.0f));
        QList<double> xs;
        QList<const LTCMarker*> shown;
        // A millisecond of slack on both sides keeps a marker that sits exactly on the window's
        // edge from being lost to rounding.
        const double lo = m_scene.viewport.viewStart - 0.001;
        const double hi = m_scene.viewport.viewEnd() + 0.001;
        for (const LTCMarker& m : m_scene.in.ltcMarkers) {
            if (m.time >= lo && m.time <= hi) {
                xs.append(xForTime(m.time));
                shown.append(&m);
            }
        }
        // xs, shown and labels run in parallel: index i is the same marker in all three. A hidden
        // label still leaves its tick, and labels[i].x, not the tick's x, places the text.
        const auto labels = TimelineText::placeRulerLabels(xs, W, 76);
        const QFont f = scrubberFont(8, W::Regular, true);
        p.setFont(f);
        // drawText at a point takes the baseline, so the ascent turns a top edge into one.
        const double ascent = QFontMetricsF(f).ascent();
        for (qsizetype i = 0; i < xs.size(); ++i) {
            p.setPen(QPen(TP::white(0.2), 1));
            p.drawLine(QPointF(xs[i], row.y + 11), QPointF(xs[i], row.y + row.height - 1));
            if (!labels[i].hidden) {
                p.setPen(TP::white(0.48));
                p.drawText(QPointF(labels[i].x, row.y + 12 + ascent), shown[i]->ltc);
            }
        }
    }
    TP::laneTag(p, QStringLiteral("TC"), QColor::fromRgbF(0.44f, 0.64f, 1.0f), 0, row.y + row.height / 2);
}

void TimelineLanePainter::paintLTCBand(QPainter& p, const TimelineLaneLayout::Row& row)
{
    const double W = width();
    p.save();
    p.setClipRect(QRectF(0, row.y, W, row.height));
    p.fillRect(QRectF(0, row.y, W, row.height), TP::black(0.2));
    // The call yields indices into the full section list, not positions among the visible ones.
    // That keeps the number on the badge (i + 1) and the index in the hit the same while
    // scrolling.
    for (qsizetype i : TimelineText::visibleLTCSections(m_scene.in.ltcSections, m_scene.viewport.viewStart, m_scene.viewport.viewEnd(),
                                                        m_scene.viewport.visibleSpan())) {
        const LTCSection& s = m_scene.in.ltcSections[i];
        const auto colour = TimelineText::ltcCardColour(s, i, m_scene.in.timecodeSections);
        const QColor c = TimelineText::sectionPalette(colour.key);
        // Both edges are cut to the window before the width is taken. From x = -50 to 300 gives a
        // = 0 and cw = 300; a section that ends at x = -20 gives cw = -20 and is skipped below,
        // like one too narrow to show.
        const double a = std::max(xForTime(s.startTime), 0.0);
        const double cw = std::min(xForTime(std::min(m_scene.in.duration, s.endTime)), W) - a;
        if (cw <= 2)
            continue;
        const QRectF card(a, row.y + 2, cw, row.height - 4);
        p.setBrush(TP::withOpacity(c, 0.22));
        p.setPen(QPen(TP::withOpacity(c, 0.8), 1));
        p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        if (colour.section && cw > 40) {
            QFont f = scrubberFont(15, W::Heavy);
            const double full = TP::textWidth(f, colour.section->name);
            // Shrinks the name to the card, but not below 0.4 of 15 px, then leaves the rest to
            // eliding. A name 120 px wide on a 60 px card gets int(15 * 0.5) = 7 px; at 200 px on
            // 41 px the factor stays at 0.4 and gives 6.
            if (full > cw)
                f.setPixelSize(std::max(6, int(15 * std::max(0.4, cw / full))));
            p.setFont(f);
            p.setPen(TP::withOpacity(c, 0.28));
            p.drawText(card, Qt::AlignCenter,
                       QFontMetricsF(f).elidedText(colour.section->name, Qt::ElideRight, cw));
        }
        // The contents come in by visible width: the number above 28 px, the start LTC above 80,
        // the length above 150. x runs along as each part is placed, so the next one starts 5 px
        // after it.
        if (cw > 28) {
            double x = a + 5;
            const double cy = card.center().y();
            const QFont badgeFont = scrubberFont(8, W::Black, true);
            const QString number = QString::number(i + 1);
            const double bh = QFontMetricsF(badgeFont).height() + 2;
            const QRectF badge = TP::pill(p, number, badgeFont, TP::black(0.85), c, QPointF(x, cy - bh / 2), 3, 1, 2);
            x = badge.right() + 5;
            if (cw > 80) {
                const QFont f = scrubberFont(9, W::Semibold, true);
                p.setFont(f);
                p.setPen(c);
                const double tw = TP::textWidth(f, s.startLTC);
                p.drawText(QRectF(x, card.top() + 4, std::min(tw + 1, card.right() - 5 - x), card.height() - 8),
                           Qt::AlignLeft | Qt::AlignVCenter, s.startLTC);
                x += tw + 5;
            }
            if (cw > 150) {
                const QFont f = scrubberFont(8, W::Regular, true);
                p.setFont(f);
                p.setPen(TP::withOpacity(c, 0.75));
                // x has moved on by the full text width even if the rectangle before was cut
                // short, so the room left can be negative; max keeps the width at 0 or more.
                p.drawText(QRectF(x, card.top() + 4, std::max(0.0, card.right() - 5 - x), card.height() - 8),
                           Qt::AlignLeft | Qt::AlignVCenter, TimelineText::formatSectionLength(s.endTime - s.startTime));
            }
        }
        Hit h{HitKind::ltcCard, card, i};
        // A card cut off at the left still seeks to the section's true start, not to the visible
        // edge.
        h.time = s.startTime;
        m_out.hits.append(h);
    }
    p.restore();
}

// Works row by row on one slice of visible cues: collect the row's cues, measure their blocks, let
// labelFit decide which become labelled blocks and which shrink to ticks, order them into layers,
// then paint. Folded rows are gathered in one summary row afterwards. m_scene.cueRow and
// m_scene.titleLength are read with the index into in.cues, so all three have to be built from the
// same list.
void TimelineLanePainter::paintLXLanes(QPainter& p, const TimelineLaneLayout::Row& band)
{
    const double W = width();
    const double laneH = m_scene.in.metrics.cueLaneH;
    p.save();
    p.setClipRect(QRectF(0, band.y, W, band.height));
    p.fillRect(QRectF(0, band.y, W, band.height), TP::white(0.02));
    const QList<LXLaneModel::Row>& rows = m_scene.lxRows;
    const int n = int(rows.size());
    const bool multi = n > 1;
    const int shown = LXLaneModel::shownRowCount(n, m_scene.lxSecondaryCollapsed);
    const auto slice = LXLaneModel::visibleCues(m_scene.in.cues, m_scene.in.duration, m_scene.viewport.zoomLevel, m_scene.viewport.viewStart,
                                                m_scene.viewport.viewEnd());
    const QSet<QUuid>& backward = m_scene.backward;
    // Null when no cue is hovered; a cue's id is never null.
    const QUuid hoverID = m_scene.hover.hoverCue ? m_scene.hover.hoverCue->id : QUuid();
    const QFont textFont = scrubberFont(9, W::Medium, true);
    const QFontMetricsF textMetrics(textFont);

    for (int i = 0; i < shown; ++i) {
        const double rowY = band.y + laneH * i;
        const LXLaneModel::Row& lane = rows[i];
        QList<qsizetype> rowCues;
        for (qsizetype k = slice.begin; k < slice.end; ++k) {
            // A negative row keeps a cue out of the shown rows altogether. With a single row the
            // row number is not compared, so every other cue of the slice lands there.
            if (m_scene.cueRow[k] < 0)
                continue;
            if (multi && m_scene.cueRow[k] != i)
                continue;
            rowCues.append(k);
        }
        QList<double> xs, widths, eos;
        for (qsizetype k : rowCues) {
            const CueEvent& c = m_scene.in.cues[k];
            const double x = xForTime(c.videoTimestamp);
            double span = 0;
            // Only an eos cue with an end after its start gets a length in pixels; the others pass
            // 0 to blockWidth. A difference that is not finite counts as 0 too, so it can't reach
            // the block's geometry.
            if (c.source == CueSource::eos && c.endVideoTimestamp && *c.endVideoTimestamp > c.videoTimestamp) {
                span = xForTime(*c.endVideoTimestamp) - x;
                span = std::isfinite(span) ? std::max(span, 0.0) : 0;
            }
            // From here xs, eos, widths and labelled share the index j with rowCues; rowCues[j]
            // leads back to the cue.
            xs.append(x);
            eos.append(span);
            // Measured from titleLength, not from the hovered text, so pointing at a cue does not
            // by itself change which neighbours keep their labels.
            widths.append(LXLaneModel::blockWidth(m_scene.titleLength[k], span));
        }
        const QList<bool> labelled = LXLaneModel::labelFit(xs, widths);
        p.setOpacity(multi && i != 0 ? 0.6 : 1.0);
        // Lower z first: ticks, plain blocks, then active, flashing, hovered.
        struct Item {
            qsizetype j;
            double z;
        };
        // Five layers, lowest first: plain ticks, plain blocks, active,
        // flashing, hovered (an active tick sits with the active blocks).
        std::array<QList<qsizetype>, 5> layers;
        layers[0].reserve(rowCues.size());
        const std::optional<QUuid>& activeID = m_scene.activity.activeCueID();
        const std::optional<QUuid>& flashID = m_scene.activity.flashCueID();
        for (qsizetype j = 0; j < rowCues.size(); ++j) {
            const QUuid& id = m_scene.in.cues[rowCues[j]].id;
            const bool active = activeID == id;
            // The order of the tests is the rank: a labelled cue that is hovered, flashing and
            // active goes to layer 4. A tick ignores the hover and the flash here and rises to
            // layer 2 only when active, so hovering alone does not lift a tick over a block.
            int layer = 0;
            if (labelled[j])
                layer = !hoverID.isNull() && hoverID == id ? 4 : flashID == id ? 3 : active ? 2 : 1;
            else
                layer = active ? 2 : 0;
            layers[size_t(layer)].append(j);
        }
        // Joining the layers in turn keeps list order inside each one, in linear time. The column
        // test below needs that order, as ticks of one column have to follow one another.
        QList<Item> order;
        order.reserve(rowCues.size());
        for (const auto& layer : layers)
            for (qsizetype j : layer)
                order.append({j, 0});
        // Zoomed out, thousands of ticks share a few hundred point columns:
        // a tick over the same column in the same colour adds nothing.
        int lastTickColumn = std::numeric_limits<int>::min();
        QRgb lastTickColour = 0;
        for (const Item& item : order) {
            const qsizetype j = item.j;
            const CueEvent& c = m_scene.in.cues[rowCues[j]];
            const double x = xs[j];
            const bool active = m_scene.activity.activeCueID() == c.id;
            const bool flash = m_scene.activity.flashCueID() == c.id;
            const bool hovered = !hoverID.isNull() && hoverID == c.id;
            const bool back = backward.contains(c.id);
            if (!labelled[j]) {
                if (x < -4 || x > W + 4)
                    continue;
                const QColor tick = back ? backwardHighlight()
                                         : (flash || active) ? Palette::accentBlue() : TP::white(0.45);
                const int column = int(std::floor(x));
                // Compares only with the last tick painted. Ticks at x = 10.2 and 10.8 share
                // column 10, so in one colour the second adds neither a mark nor a hit; with a
                // tick of another colour between them, all three are painted.
                if (column == lastTickColumn && tick.rgba() == lastTickColour)
                    continue;
                lastTickColumn = column;
                lastTickColour = tick.rgba();
                p.fillRect(QRectF(x, rowY + 3, 2, 16), tick);
                Hit h{HitKind::cueBlock, QRectF(x - 2, rowY + 3, 6, 16), rowCues[j]};
                h.x = x;
                m_out.hits.append(h);
                continue;
            }
            // Each look eases: the hover in 0.15 s, the flash in 0.45 s, the
            // active outline in 0.2 s; an unlit block costs no lookup.
            double hv = hovered ? 1 : 0, f = flash ? 1 : 0, a = active ? 1 : 0;
            // As long as the store holds any entry each block asks, because it may be the one
            // fading out after its state turned off. With an empty store and no state set, the
            // targets stand as they are.
            if (hovered || flash || active || m_out.transitions.size() > 0) {
                const double t = now();
                hv = m_out.transitions.value(c.id, TimelineTransitions::Channel::hover, hovered, t, Motion::easeOut(0.15));
                f = m_out.transitions.value(c.id, TimelineTransitions::Channel::flash, flash, t, Motion::easeOut(0.45));
                a = m_out.transitions.value(c.id, TimelineTransitions::Channel::active, active, t, Motion::easeOut(0.2));
            }
            const QString text = TimelineText::lxCueBlockText(c, hovered);
            double bw = LXLaneModel::blockWidth(text.size(), eos[j]);
            if (hv > 0 && hv < 1) {
                // The block widens to its hovered label, or narrows back.
                const double plain = LXLaneModel::blockWidth(TimelineText::lxCueBlockText(c, false).size(), eos[j]);
                const double wide = LXLaneModel::blockWidth(TimelineText::lxCueBlockText(c, true).size(), eos[j]);
                bw = plain + (wide - plain) * hv;
            }
            if (x + bw < -20 || x > W + 20)
                continue;
            QRectF block(x, rowY + 3, bw, laneH - 8);
            const QColor hoverBg = back ? backwardHighlight() : Palette::accentBlue();
            const QColor plainBg = back ? backwardFill() : TP::white(0.12);
            const QColor plainInk = back ? QColor(Qt::white) : Palette::primary();
            const QColor plainOutline = back ? backwardHighlight() : TP::white(0.2);
            const double baseW = back ? 1 : 0.5;
            const QColor bg = TP::mix(plainBg, hoverBg, hv);
            const QColor ink = TP::mix(plainInk, QColor(Qt::black), hv);
            QColor outline = TP::mix(plainOutline, hoverBg, hv);
            // A flashing or active block keeps its fill and ink; its outline
            // turns blue and thickens (1.5 active, 2 flashing).
            outline = TP::mix(outline, Palette::accentBlue(), std::max(a, f));
            // a lifts the width from its base to 1.5, then f draws it on to 2. A plain block
            // starts at 0.5: active gives 1.5, active and half flashed 1.5 * 0.5 + 2 * 0.5 = 1.75,
            // fully flashed 2 whatever a is.
            const double outlineW = (baseW + (1.5 - baseW) * a) * (1 - f) + 2 * f;
            p.save();
            if (f > 0) {
                const QPointF centre = block.center();
                const double scale = 1 + 0.18 * f;
                // Moving the centre to the origin and back makes the block grow about its own
                // middle; a 50 px block reaches 59 px at f = 1. The hit below keeps the unscaled
                // rectangle.
                p.translate(centre);
                p.scale(scale, scale);
                p.translate(-centre);
            }
            p.setPen(Qt::NoPen);
            const double glow = 0.2 * a * (1 - f) + 0.35 * f;
            if (glow > 0.004) {
                p.setBrush(TP::withOpacity(Palette::accentBlue(), glow));
                p.drawRoundedRect(block.adjusted(-3, -3, 3, 3), 6, 6);
            }
            p.setBrush(TP::black(0.35));
            p.drawRoundedRect(block.translated(0, 1), 4, 4);
            p.setBrush(bg);
            p.setPen(QPen(outline, outlineW));
            p.drawRoundedRect(block, 4, 4);
            // IntersectClip keeps the band's clip in force as well. The text rectangle reaches
            // past the block's right edge, so this clip is what ends the text; restore drops it
            // again.
            p.setClipRect(block, Qt::IntersectClip);
            const QRectF icon(block.left() + 6, block.center().y() - 3.5, 7, 7);
            SymbolIcon::paint(p, icon, QStringLiteral("play.fill"), ink);
            p.setFont(textFont);
            p.setPen(ink);
            p.drawText(QRectF(icon.right() + 4, block.top(), block.width(), block.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, text);
            p.restore();
            Hit h{HitKind::cueBlock, block, rowCues[j]};
            h.x = x;
            m_out.hits.append(h);
        }
        p.setOpacity(1);
        if (multi) {
            // The pill is painted after the row's blocks and at full opacity, so the name stays
            // readable on a dimmed row. It starts at x = 44, right of the chevron's 28 to 40.
            const QFont f = scrubberFont(8, W::Semibold);
            TP::pill(p, lane.label, f, i == 0 ? Palette::accentBlue() : TP::white(0.45), TP::tagGrey(),
                     QPointF(44, rowY + 5), 4, 1, 3);
        }
    }
    // The summary row of folded tracks.
    if (shown < n) {
        QStringList hiddenKeys, hiddenLabels;
        QSet<int> hidden;
        for (int i = shown; i < n; ++i) {
            hiddenKeys << rows[i].key;
            hiddenLabels << rows[i].label;
            hidden.insert(i);
        }
        // The summary row sits right under the first row and reuses the slice. Its marks add no
        // hits; the pill is the row's only target and lists the hidden labels in its help.
        const double rowY = band.y + laneH;
        for (qsizetype k = slice.begin; k < slice.end; ++k) {
            const CueEvent& c = m_scene.in.cues[k];
            if (!hidden.contains(m_scene.cueRow[k]))
                continue;
            const double x = xForTime(c.videoTimestamp);
            if (x >= -2 && x <= W + 2)
                p.fillRect(QRectF(x, rowY + 6, 1.5, laneH - 12), TP::white(0.35));
        }
        const QRectF pill = TP::pill(p, LXLaneModel::foldSummaryText(hiddenKeys), scrubberFont(8, W::Semibold),
                                     TP::white(0.55), TP::tagGrey(), QPointF(44, rowY + 5), 4, 1, 3);
        Hit h{HitKind::lxSummaryPill, pill};
        h.help = hiddenLabels.join(QLatin1Char('\n'));
        m_out.hits.append(h);
    }
    const double tagCentre = multi ? band.y + 7 + 7 : band.y + band.height / 2;
    TP::laneTag(p, QStringLiteral("LX"), lxGreen(), 0, tagCentre);
    if (multi) {
        const QRectF chevron(28, band.y + 5, 12, 14);
        TP::chevron(p, chevron, !m_scene.lxSecondaryCollapsed, TP::white(0.7));
        Hit h{HitKind::lxChevron, chevron};
        h.help = m_scene.lxSecondaryCollapsed ? QStringLiteral("Show secondary sequences")
                                        : QStringLiteral("Hide secondary sequences");
        m_out.hits.append(h);
    }
    p.restore();
}

// Paints the media spans, lowest rank first, and cuts each to the window. The rows come from
// mediaPacking; folding changes only how many lanes they are spread over, so no span is dropped by
// it.
void TimelineLanePainter::paintMediaLanes(QPainter& p, const TimelineLaneLayout::Row& band)
{
    const double W = width();
    const double laneH = m_scene.in.metrics.laneH;
    p.save();
    p.setClipRect(QRectF(0, band.y, W, band.height));
    p.fillRect(QRectF(0, band.y, W, band.height), TP::black(0.15));
    const int laneCount = TimelineLaneLayout::mediaLaneCount(m_scene.mediaPacking.rowCount, mediaCollapsed(),
                                                             m_scene.in.metrics.mediaCollapsedLanes);
    struct Item {
        qsizetype i;
        int z;
    };
    QList<Item> order;
    for (qsizetype i = 0; i < m_scene.in.mediaSpans.size(); ++i) {
        const CueEvent& s = m_scene.in.mediaSpans[i];
        const int z = m_scene.activity.flashCueID() == s.id ? 3 : m_scene.activity.activeMediaID() == s.id ? 2 : 1;
        order.append({i, z});
    }
    std::stable_sort(order.begin(), order.end(), [](const Item& a, const Item& b) { return a.z < b.z; });
    const QFont f = scrubberFont(8, W::Medium);
    for (const Item& item : order) {
        const CueEvent& s = m_scene.in.mediaSpans[item.i];
        const double a = xForTime(s.videoTimestamp);
        const double b = xForTime(std::min(m_scene.in.duration, spanEnd(s)));
        // min and max put the edges in order even if the recorded end lies before the start. A
        // span wholly outside gives a negative width: with W = 800, edges 900 and 1000 give left
        // 900, right 800 and w = -100, so it is skipped.
        const double left = std::max(0.0, std::min(a, b));
        const double right = std::min(W, std::max(a, b));
        const double w = right - left;
        if (w <= 1)
            continue;
        // Folded, the rows beyond the last shown lane share it: with three lanes row 5 becomes
        // min(5, 2) = 2.
        const int row = std::min(m_scene.mediaPacking.rowOf(s.id), laneCount - 1);
        QRectF block(left, band.y + laneH * row + 2, w, laneH - 2);
        const QColor c = TimelineText::mediaSourceColor(s.source);
        const bool flashOn = item.z == 3;
        // Read again rather than taken from z, where 3 hides that a flashing span may be the
        // active one too.
        const bool activeOn = m_scene.activity.activeMediaID() == s.id;
        // The flash eases in 0.45 s, the active look in 0.2 s.
        double fl = flashOn ? 1 : 0, ac = activeOn ? 1 : 0;
        if (flashOn || activeOn || m_out.transitions.size() > 0) {
            const double t = now();
            fl = m_out.transitions.value(s.id, TimelineTransitions::Channel::flash, flashOn, t, Motion::easeOut(0.45));
            ac = m_out.transitions.value(s.id, TimelineTransitions::Channel::active, activeOn, t, Motion::easeOut(0.2));
        }
        const double lit = std::max(ac, fl);
        p.save();
        if (fl > 0) {
            const QPointF centre = block.center();
            const double scale = 1 + 0.12 * fl;
            p.translate(centre);
            p.scale(scale, scale);
            p.translate(-centre);
            p.setPen(Qt::NoPen);
            p.setBrush(TP::withOpacity(c, 0.3 * fl));
            p.drawRoundedRect(block.adjusted(-3, -3, 3, 3), 5, 5);
        }
        p.setBrush(TP::withOpacity(c, 0.22 + 0.12 * lit));
        p.setPen(QPen(TP::withOpacity(c, 0.65 + 0.35 * lit), (1 + 0.6 * ac) * (1 - fl) + 2 * fl));
        p.drawRoundedRect(block.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        if (w > 24) {
            p.setClipRect(block, Qt::IntersectClip);
            const QRectF icon(block.left() + 4, block.center().y() - 3.5, 7, 7);
            SymbolIcon::paint(p, icon, QStringLiteral("play.rectangle.fill"), TP::withOpacity(c, 0.9));
            if (w > 50) {
                p.setFont(f);
                p.setPen(c);
                const QRectF tr(icon.right() + 3, block.top(), block.right() - 4 - icon.right() - 3, block.height());
                p.drawText(tr, Qt::AlignLeft | Qt::AlignVCenter,
                           QFontMetricsF(f).elidedText(TimelineText::mediaLabelText(s), Qt::ElideRight, tr.width()));
            }
        }
        p.restore();
        Hit h{HitKind::mediaSpan, block, item.i};
        h.x = left + w / 2;
        h.help = TimelineText::mediaHelpText(s);
        m_out.hits.append(h);
    }
    TP::laneTag(p, QStringLiteral("MEDIA"), TimelineText::mediaSourceColor(CueSource::qlab), 0,
                band.y + band.height / 2);
    // The unfolded count decides, so the chevron stays when the lanes are open and they can be
    // folded again.
    const int packed = std::max(m_scene.mediaPacking.rowCount, 1);
    if (packed > m_scene.in.metrics.mediaCollapsedLanes) {
        const QRectF chevron(34, band.y + 3, 12, 14);
        TP::chevron(p, chevron, !mediaCollapsed(), TP::white(0.7));
        Hit h{HitKind::mediaChevron, chevron};
        h.help = mediaCollapsed() ? QStringLiteral("Show every media lane") : QStringLiteral("Fold media lanes");
        m_out.hits.append(h);
        if (mediaCollapsed()) {
            const QString text = QStringLiteral("+") + QString::number(packed - m_scene.in.metrics.mediaCollapsedLanes)
                + QStringLiteral(" lanes");
            const QFont pf = scrubberFont(7, W::Semibold, true);
            const double ph = QFontMetricsF(pf).height() + 4;
            TP::pill(p, text, pf, TP::withOpacity(TimelineText::mediaSourceColor(CueSource::qlab), 0.85), TP::tagGrey(),
                     QPointF(chevron.right() + 3, chevron.center().y() - ph / 2), 4, 2, 3);
        }
    }
    p.restore();
}

// Unlike the media lanes there is no folding: each move keeps its packed row, so the band has to
// be high enough for all the rows of psnPacking.
void TimelineLanePainter::paintPSNLanes(QPainter& p, const TimelineLaneLayout::Row& band)
{
    const double W = width();
    const double laneH = m_scene.in.metrics.laneH;
    p.save();
    p.setClipRect(QRectF(0, band.y, W, band.height));
    p.fillRect(QRectF(0, band.y, W, band.height), TP::black(0.15));
    const QColor c = Palette::cyan();
    const QFont f = scrubberFont(8, W::Medium);
    for (qsizetype i = 0; i < m_scene.in.psnCues.size(); ++i) {
        const CueEvent& s = m_scene.in.psnCues[i];
        const double a = xForTime(s.videoTimestamp);
        const double b = xForTime(std::min(m_scene.in.duration, spanEnd(s)));
        // A move wholly before the window is not piled up at its leading edge.
        if (std::max(a, b) < 0)
            continue;
        const double left = std::max(0.0, std::min(a, b));
        const double right = std::min(W, std::max(a, b));
        // A short move is widened to 6 px so it can be seen and hit. A move past the right edge
        // also gets 6 px, but at an x beyond W, where the clip hides it.
        const double w = std::max(6.0, right - left);
        const int row = m_scene.psnPacking.rowOf(s.id);
        const QRectF block(left, band.y + laneH * row + 2, w, laneH - 2);
        p.setBrush(TP::withOpacity(c, 0.22));
        p.setPen(QPen(TP::withOpacity(c, 0.7), 1));
        p.drawRoundedRect(block.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        if (w > 26) {
            p.save();
            p.setClipRect(block, Qt::IntersectClip);
            const QRectF icon(block.left() + 4, block.center().y() - 3.5, 7, 7);
            SymbolIcon::paint(p, icon, QStringLiteral("move.3d"), c);
            if (w > 52) {
                p.setFont(f);
                p.setPen(c);
                p.drawText(QRectF(icon.right() + 3, block.top(), w, block.height()), Qt::AlignLeft | Qt::AlignVCenter,
                           TimelineText::psnLabelText(s));
            }
            p.restore();
        }
        Hit h{HitKind::psnSpan, block, i};
        h.x = left + w / 2;
        h.help = TimelineText::psnHelpText(s);
        m_out.hits.append(h);
    }
    TP::laneTag(p, QStringLiteral("PSN"), c, 0, band.y + band.height / 2);
    p.restore();
}

void TimelineLanePainter::paintAudioLane(QPainter& p, const TimelineLaneLayout::Row& band)
{
    const double W = width();
    p.save();
    p.setClipRect(QRectF(0, band.y, W, band.height));
    p.fillRect(QRectF(0, band.y, W, band.height), TP::black(0.15));
    const QColor c = TimelineText::audioSceneColor();
    const QFont f = scrubberFont(8, W::Medium);
    for (qsizetype i = 0; i < m_scene.in.audioCues.size(); ++i) {
        const CueEvent& s = m_scene.in.audioCues[i];
        const double x = xForTime(s.videoTimestamp);
        // Recalls outside the window are not piled up at its edges.
        if (x + 23 < 0 || x - 23 > W)
            continue;
        // The block is 46 px wide, centred on x and pushed inwards at the edges. With W = 800, x =
        // 790 gives left = min(754, 767) = 754 and x = -10 gives 0; at x = -24 the block has left
        // the window and is skipped above.
        const double left = std::max(0.0, std::min(W - 46, x - 23));
        const QRectF block(left, band.y + 1, 46, band.height - 2);
        p.setBrush(TP::withOpacity(c, 0.22));
        p.setPen(QPen(TP::withOpacity(c, 0.7), 1));
        p.drawRoundedRect(block.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        p.save();
        p.setClipRect(block, Qt::IntersectClip);
        const QString text = TimelineText::audioSceneLabelText(s);
        const double tw = TP::textWidth(f, text);
        // Icon, gap and text are centred as one group. For a 20 px text the group is 30 px: in a
        // block from 100 to 146 it starts at 108 and its text at 118. A group wider than the block
        // is cut by the clip on both sides.
        const double total = 7 + 3 + tw;
        const double x0 = block.center().x() - total / 2;
        SymbolIcon::paint(p, QRectF(x0, block.center().y() - 3.5, 7, 7), QStringLiteral("slider.horizontal.3"), c);
        p.setFont(f);
        p.setPen(c);
        p.drawText(QRectF(x0 + 10, block.top(), tw + 2, block.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        p.restore();
        Hit h{HitKind::audioBlock, block, i};
        // The centre of the block as placed, which differs from the cue's own x when it was pushed
        // in.
        h.x = left + 23;
        h.help = TimelineText::audioSceneHelpText(s);
        m_out.hits.append(h);
    }
    TP::laneTag(p, QStringLiteral("AUDIO"), c, 0, band.y + band.height / 2);
    p.restore();
}

void TimelineLanePainter::paintNotesLane(QPainter& p, const TimelineLaneLayout::Row& band)
{
    const double W = width();
    p.save();
    p.setClipRect(QRectF(0, band.y, W, band.height));
    p.fillRect(QRectF(0, band.y, W, band.height), TP::white(0.015));
    int lastColumn = std::numeric_limits<int>::min();
    QRgb lastColour = 0;
    // The indices point into m_scene.sortedNotes, and the hit passes them on, so a handler has to
    // look them up in that same list.
    for (qsizetype i : NotesLaneModel::visibleNotes(m_scene.sortedNotes, m_scene.viewport.viewStart, m_scene.viewport.viewEnd(),
                                                    m_scene.viewport.visibleSpan())) {
        const NoteEvent& n = m_scene.sortedNotes[i];
        const double x = xForTime(n.videoTimestamp);
        const QColor c = resolvedColor(n.category, {});
        const QRectF r(x - 5.5, band.y + (band.height - 16) / 2, 11, 16);
        // The image reaches margin px beyond the flag on each side, so a flag is dropped only once
        // that rim is outside too.
        if (r.right() < -NoteFlagShape::margin || r.left() > W + NoteFlagShape::margin)
            continue;
        // Flags of one colour on the same point column look the same.
        const int column = int(std::floor(x));
        // The test looks at the last painted flag only. A skipped flag has no hit either, so the
        // painted one answers for those it covers.
        if (column == lastColumn && c.rgba() == lastColour)
            continue;
        lastColumn = column;
        lastColour = c.rgba();
        p.drawImage(r.topLeft() - QPointF(NoteFlagShape::margin, NoteFlagShape::margin), NoteFlagShape::image(c, 0.5, p.device()->devicePixelRatioF()));
        Hit h{HitKind::noteFlag, r, i};
        h.x = x;
        h.time = n.videoTimestamp;
        m_out.hits.append(h);
    }
    TP::laneTag(p, QStringLiteral("NOTES"), QColor::fromRgbF(1.0f, 0.85f, 0.45f), 0, band.y + band.height / 2);
    p.restore();
}

void TimelineLanePainter::paintCuepointsLane(QPainter& p, const TimelineLaneLayout::Row& band)
{
    const double W = width();
    const QColor green = Palette::green();
    p.save();
    p.setClipRect(QRectF(0, band.y, W, band.height));
    p.fillRect(QRectF(0, band.y, W, band.height), TP::withOpacity(green, 0.03));
    const bool movable = static_cast<bool>(m_scene.in.onMoveCuepoint);
    for (const auto& placed : NotesLaneModel::visibleCuepoints(m_scene.sortedNotes, m_scene.in.cuepointVideoTime,
                                                               m_scene.viewport.viewStart, m_scene.viewport.viewEnd(),
                                                               m_scene.viewport.visibleSpan())) {
        const NoteEvent& n = m_scene.sortedNotes[placed.index];
        const double x = xForTime(placed.time);
        // While dragged, the flag and its hit rectangle move by the drag's offset in pixels. h.x
        // and h.time keep the stored place, so a reader of the hit sees the old position until the
        // scene brings a new one.
        const bool dragged = m_scene.cuepointDrag && m_scene.cuepointDrag->first == n.id;
        const double dx = dragged ? m_scene.cuepointDrag->second : 0;
        const QRectF r(x - 5.5 + dx, band.y + (band.height - 16) / 2, 11, 16);
        p.drawImage(r.topLeft() - QPointF(NoteFlagShape::margin, NoteFlagShape::margin),
                    NoteFlagShape::image(green, dragged ? 0.9 : 0.5, p.device()->devicePixelRatioF()));
        Hit h{HitKind::cuepointFlag, r, placed.index};
        h.x = x;
        h.time = placed.time;
        h.help = NotesLaneModel::cuepointHelpText(n, movable);
        m_out.hits.append(h);
    }
    TP::laneTag(p, QStringLiteral("CUES"), green, 0, band.y + band.height / 2);
    p.restore();
}

// Lays out M, S, the name and, on the hovered lane, the route from left to right, with x as the
// running edge, and records hits for both badges and for the header as a whole.
void TimelineLanePainter::paintLaneHeader(QPainter& p, const TimelineAudioLane& lane, const QString& title, double x,
                                       double centreY)
{
    const QFont badgeFont = scrubberFont(8, W::Bold, true);
    const double x0 = x;
    // Each call moves x past the badge and a 3 px gap: from x = 4, M covers 4 to 18, S 21 to 35,
    // and the name starts at 38.
    auto badge = [&](const QString& text, bool on, const QColor& onColour, HitKind kind) {
        const QRectF r(x, centreY - 7, 14, 14);
        p.setPen(Qt::NoPen);
        p.setBrush(on ? onColour : TP::withOpacity(TP::tagGrey(), 0.7));
        p.drawRoundedRect(r, 3, 3);
        p.setFont(badgeFont);
        p.setPen(on ? QColor(Qt::black) : TP::white(0.75));
        p.drawText(r, Qt::AlignCenter, text);
        Hit h{kind, r};
        h.row = lane.row;
        m_out.hits.append(h);
        x = r.right() + 3;
    };
    badge(QStringLiteral("M"), lane.muted, Palette::orange(), HitKind::muteBadge);
    badge(QStringLiteral("S"), lane.solo, Palette::yellow(), HitKind::soloBadge);
    const QFont nameFont = scrubberFont(7, W::Semibold, true);
    const double nh = QFontMetricsF(nameFont).height() + 4;
    const QRectF name = TP::pill(p, title.toUpper(), nameFont, TP::withOpacity(Palette::orange(), 0.85),
                                 TP::withOpacity(TP::tagGrey(), 0.7), QPointF(x, centreY - nh / 2), 4, 2, 3);
    x = name.right() + 3;
    // x then ends at the route pill, so the header's hit widens with it and the pointer can move
    // onto the pill without leaving the header.
    if (m_scene.hoveredLaneRow == lane.row) {
        const QFont f = scrubberFont(9, W::Medium);
        const double h = QFontMetricsF(f).height() + 4;
        const QRectF route = TP::pill(p, lane.routeText, f, TP::white(0.9), TP::black(0.75), QPointF(x, centreY - h / 2),
                                      6, 2, 3);
        x = route.right();
    }
    // The insertion below counts on the two badge hits being the last entries. With 10 hits from
    // before, the badges are 10 and 11; the header goes in at 10 and moves them to 11 and 12. A
    // further hit appended after the badges would upset that count.
    Hit header{HitKind::laneHeader, QRectF(x0, centreY - 8, x - x0, 16)};
    header.row = lane.row;
    // Behind the badges, so a badge takes its own clicks.
    m_out.hits.insert(m_out.hits.size() - 2, header);
}

void TimelineLanePainter::paintWaveformRow(QPainter& p, const TimelineLaneLayout::Row& band)
{
    const double W = width();
    const QRectF r(0, band.y, W, band.height);
    const auto programme = programmeLane();
    WaveformLane{m_scene.in.waveformBins, m_scene.detailWindow, m_scene.in.duration, m_scene.viewport.viewStart, m_scene.viewport.viewEnd(),
                 playheadTime()}
        .paint(p, r, programme && programme->silenced ? 0.3 : 1.0);
    const double cy = r.center().y();
    if (programme)
        paintLaneHeader(p, *programme, QStringLiteral("AUDIO"), 4, cy);
    else
        TP::laneTag(p, QStringLiteral("AUDIO"), TP::withOpacity(Palette::orange(), 0.85), 0, cy);
    const bool anyTrack = std::any_of(m_scene.in.audioLanes.cbegin(), m_scene.in.audioLanes.cend(),
                                      [](const TimelineAudioLane& l) { return l.row != 0; });
    if (anyTrack) {
        const QFont f = scrubberFont(7, W::Semibold, true);
        const QString text = QStringLiteral("TRACKS");
        // The text width plus the pill's 4 px of padding on each side, needed beforehand to end
        // the pill 4 px from the right edge.
        const double pw = TP::textWidth(f, text) + 8;
        const double ph = QFontMetricsF(f).height() + 4;
        const QRectF pill = TP::pill(p, text, f, TP::withOpacity(Palette::orange(), 0.85), TP::tagGrey(),
                                     QPointF(W - 4 - pw, cy - ph / 2), 4, 2, 3);
        Hit h{HitKind::tracksPill, pill};
        h.help = QStringLiteral("Show a waveform lane for each audio track");
        m_out.hits.append(h);
    }
}

void TimelineLanePainter::paintTrackLane(QPainter& p, const TimelineLaneLayout::Row& band)
{
    // trackIndex was set when the layout was built, so it is checked against the list at hand; an
    // index past its end leaves the row empty. lanes is a local that keeps the reference below
    // valid.
    const auto lanes = shownTrackLanes();
    if (band.trackIndex < 0 || band.trackIndex >= lanes.size())
        return;
    const TimelineAudioLane& lane = lanes[band.trackIndex];
    const QRectF r(0, band.y, width(), band.height);
    WaveformLane{lane.bins, std::nullopt, m_scene.in.duration, m_scene.viewport.viewStart, m_scene.viewport.viewEnd(), playheadTime()}
        .paint(p, r, lane.silenced ? 0.3 : 1.0);
    p.save();
    p.setClipRect(r);
    paintLaneHeader(p, lane, lane.name, 4, r.center().y());
    if (lane.bins.isEmpty()) {
        p.setFont(scrubberFont(8, W::Regular));
        p.setPen(TP::white(0.35));
        p.drawText(r, Qt::AlignCenter, QStringLiteral("loading…"));
    }
    p.restore();
}

void TimelineLanePainter::paintTimeLabels(QPainter& p, const TimelineLaneLayout::Row& band)
{
    const QRectF r = QRectF(0, band.y, width(), band.height).adjusted(2, 2, -2, 0);
    const QFont f = scrubberFont(11, W::Regular, true);
    p.setFont(f);
    auto text = [&](double t) { return TimelineText::timeLabelText(t, m_scene.in.labelMode, m_scene.in.recordingDate, m_scene.in.fps); };
    // Up to 1.05 the window counts as the whole take: its start and the duration are shown. Beyond
    // it the right label changes to the window's end and the current time joins in the middle, in
    // the same ink as the start.
    const bool zoomed = m_scene.viewport.zoomLevel > 1.05;
    p.setPen(TP::white(0.65));
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text(m_scene.viewport.viewStart));
    if (zoomed)
        p.drawText(r, Qt::AlignHCenter | Qt::AlignVCenter, text(m_scene.in.currentTime));
    p.setPen(TP::white(0.38));
    p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, text(zoomed ? m_scene.viewport.viewEnd() : m_scene.in.duration));
}

// Draws over the lanes but stops at trackAreaHeight, so the time labels and the control row stay
// clear. Order matters: the badge comes last and lies on top.
void TimelineLanePainter::paintOverlays(QPainter& p)
{
    const double W = width();
    const double H = m_scene.layout.trackAreaHeight;
    const QColor accent = Palette::accentBlue();
    // Loop region.
    if (m_scene.in.loopIn && m_scene.in.loopOut && *m_scene.in.loopIn < *m_scene.in.loopOut) {
        const double xi = xForTime(*m_scene.in.loopIn);
        const double xo = xForTime(*m_scene.in.loopOut);
        // Cuts the region to the window: from x = -50 to 200 gives left = 0 and w = 200. A loop
        // wholly to the right gives a negative width, which max turns into 0, so nothing is drawn.
        const double left = std::max(std::min(xi, xo), 0.0);
        const double w = std::max(std::min(std::max(xi, xo), W) - left, 0.0);
        if (w > 0.5)
            p.fillRect(QRectF(left, 0, w, H), TP::withOpacity(accent, m_scene.in.isLooping ? 0.14 : 0.08));
    }
    // Loop In and Out marks.
    const QColor fill = TP::withOpacity(accent, m_scene.in.isLooping ? 0.88 : 0.62);
    const QColor glow = TP::withOpacity(accent, m_scene.in.isLooping ? 0.55 : 0.25);
    auto edge = [&](std::optional<double> point, double d) {
        if (!point)
            return;
        const double x = xForTime(*point);
        if (x < -8 || x > W + 8)
            return;
        // The mark stands just right of its time: x = 100 gives a centre of 103. The clamp keeps x
        // = 0 or slightly less at 4, so the glow, 2 to 6, stays inside the window.
        const double centre = std::max(x - 1, 0.0) + 4;
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawRoundedRect(QRectF(centre - 2, 0, 4, H), 2, 2);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(centre - 1, 0, 2, H), 1, 1);
        p.setBrush(TP::white(0.95));
        p.drawRoundedRect(QRectF(centre - 3, 1, 6, 3), 1.5, 1.5);
        p.setBrush(fill);
        p.drawPath(TP::triangle(QRectF(centre - 4 + d, 4, 8, 5)));
    };
    edge(m_scene.in.loopIn, -1);
    edge(m_scene.in.loopOut, 1);
    // Last play start with its return button.
    if (m_scene.in.lastPlayStart) {
        const double x = xForTime(m_scene.in.lastPlayStart->time);
        if (x >= -6 && x <= W + 6) {
            const QColor c = QColor::fromRgbF(0.78f, 0.78f, 0.78f);
            // The show spans, when present, are the top row, so the line and its button start
            // below them.
            const double y0 = m_scene.in.showSpans.isEmpty() ? 0 : m_scene.in.metrics.spanBarH;
            QPen dash(TP::withOpacity(c, 0.45), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
            // Dash lengths count in pen widths, here 1 px. Flat caps matter, as square ones would
            // lengthen each dash and narrow the gaps.
            dash.setDashPattern({3, 3});
            p.setPen(dash);
            p.drawLine(QPointF(x, y0), QPointF(x, H));
            const QRectF button(x - 8, y0, 16, 12);
            p.setPen(Qt::NoPen);
            p.setBrush(TP::withOpacity(c, 0.9));
            p.drawPath(TP::triangle(QRectF(x - 4.5, y0, 9, 6)));
            Hit h{HitKind::lastPlayButton, button};
            h.time = m_scene.in.lastPlayStart->time;
            h.help = QStringLiteral("Last played from ") + m_scene.in.lastPlayStart->label;
            m_out.hits.append(h);
        }
    }
    // The zoom badge comes and goes with a fade and a scale about its centre;
    // going, it keeps the last zoom it showed.
    static const QUuid badgeID = QUuid::createUuidV5(QUuid(), QStringLiteral("timeline.zoomBadge"));
    // The badge follows the zoom asked for, not the window on its way there.
    const bool badgeOn = m_scene.targetZoomLevel > 1.05;
    // Asked on every paint, also while the badge is off, since that is what plays the fade-out.
    // The fixed id gives the badge a key of its own beside the cue ids.
    const double shown = m_out.transitions.value(badgeID, TimelineTransitions::Channel::zoomBadge, badgeOn, now(),
                                             badgeOn ? Motion::easeOut(0.15) : Motion::easeOut(0.2));
    // Updated only while on. The text stays in m_out between paints, so a fading badge still has
    // its last zoom to show and to measure its width by.
    if (badgeOn)
        m_out.badgeText = TimelineText::zoomBadgeText(m_scene.targetZoomLevel);
    m_out.badgeRect = QRectF();
    if (badgeOn || shown > 0) {
        const QFont f = scrubberFont(9, W::Semibold, true);
        const double bw = TP::textWidth(f, m_out.badgeText) + 12;
        const double bh = QFontMetricsF(f).height() + 4;
        const QRectF badge(W - 5 - bw, 3, bw, bh);
        // Present, it answers at once; going, never.
        if (badgeOn)
            m_out.hits.append(Hit{HitKind::zoomBadge, badge});
        if (shown > 0) {
            m_out.badgeRect = badge;
            p.save();
            if (shown < 1) {
                const QPointF centre = badge.center();
                // A scale of 0 would leave the painter with a matrix that cannot be inverted; the
                // floor keeps it away from there.
                const double scale = std::max(shown, 0.00001);
                p.translate(centre);
                p.scale(scale, scale);
                p.translate(-centre);
                p.setOpacity(shown);
            }
            p.setBrush(TP::white(0.1));
            p.setPen(QPen(TP::white(0.22), 0.5));
            p.drawRoundedRect(badge, bh / 2, bh / 2);
            p.setFont(f);
            p.setPen(TP::white(0.9));
            p.drawText(badge, Qt::AlignCenter, m_out.badgeText);
            p.restore();
        }
    }
}

}  // namespace corvallet
