#pragma once

#include "foundation/Clock.h"
#include "playback/WaveformDetailStore.h"
#include "ui/timeline/LXLaneModel.h"
#include "ui/timeline/TimelineActivity.h"
#include "ui/timeline/TimelineCueIndex.h"
#include "ui/timeline/TimelineHit.h"
#include "ui/timeline/TimelineHover.h"
#include "ui/timeline/TimelineLaneLayout.h"
#include "ui/timeline/TimelineScrubberInputs.h"
#include "ui/timeline/TimelineTransitions.h"
#include "ui/timeline/TimelineViewport.h"

#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

class QPainter;

namespace corvallet {

// Paints the timeline's lanes, ruler, labels and overlays for one pass from
// what the scrubber holds at that moment, and leaves behind what it drew
// under each point (the hits), the zoom badge's place and the eased looks it
// stepped. Holds no state of its own between passes: the scrubber builds one
// for each pass over its cached picture. Main thread.
class TimelineLanePainter {
public:
    using Hit = TimelineHit;
    using HitKind = TimelineHitKind;

    // What a pass reads; every reference must outlive the painter.
    struct Scene {
        const TimelineScrubberInputs& in;
        const TimelineViewport& viewport;  // the window as drawn (an eased zoom's step)
        double width = 0;
        double targetZoomLevel = 1;  // where an eased zoom is going
        double playheadTime = 0;
        const Clock& clock;
        const TimelineLaneLayout& layout;
        const TimelineActivity& activity;
        const TimelineHover& hover;
        const QList<NoteEvent>& sortedNotes;
        const QList<LXLaneModel::Row>& lxRows;
        const QSet<QUuid>& backward;
        const QList<int>& cueRow;            // per cue: its lighting row, -1 for none
        const QList<qsizetype>& titleLength;  // per cue: characters of its title
        const LanePacking& mediaPacking;
        const LanePacking& psnPacking;
        bool mediaCollapsed = false;
        bool lxSecondaryCollapsed = false;
        const std::optional<int>& hoveredLaneRow;
        const std::optional<std::pair<QUuid, double>>& cuepointDrag;
        const std::optional<WaveformDetailStore::Window>& detailWindow;
        const QList<TimelineAudioLane>& shownTrackLanes;  // the lanes of their own, programme aside
    };
    // What a pass writes.
    struct Output {
        QList<Hit>& hits;
        TimelineTransitions& transitions;
        QRectF& badgeRect;  // where the zoom badge was drawn, empty when not
        QString& badgeText;
    };

    TimelineLanePainter(const Scene& scene, const Output& out) : m_scene(scene), m_out(out) {}

    // Every row and the overlays, the hits started afresh and the eased looks
    // not drawn this pass let go.
    void paintScene(QPainter& p);
    // One row; its hits are appended.
    void paintRow(QPainter& p, const TimelineLaneLayout::Row& row);
    // The loop band, the last play button and the zoom badge over the rows.
    void paintOverlays(QPainter& p);

private:
    void paintShowSpans(QPainter& p, const TimelineLaneLayout::Row& row);
    void paintRuler(QPainter& p, const TimelineLaneLayout::Row& row);
    void paintLTCBand(QPainter& p, const TimelineLaneLayout::Row& row);
    void paintLXLanes(QPainter& p, const TimelineLaneLayout::Row& row);
    void paintMediaLanes(QPainter& p, const TimelineLaneLayout::Row& row);
    void paintAudioLane(QPainter& p, const TimelineLaneLayout::Row& row);
    void paintNotesLane(QPainter& p, const TimelineLaneLayout::Row& row);
    void paintCuepointsLane(QPainter& p, const TimelineLaneLayout::Row& row);
    void paintPSNLanes(QPainter& p, const TimelineLaneLayout::Row& row);
    void paintWaveformRow(QPainter& p, const TimelineLaneLayout::Row& row);
    void paintTrackLane(QPainter& p, const TimelineLaneLayout::Row& row);
    void paintLaneHeader(QPainter& p, const TimelineAudioLane& lane, const QString& title, double x, double centreY);
    void paintTimeLabels(QPainter& p, const TimelineLaneLayout::Row& row);

    double width() const { return m_scene.width; }
    double xForTime(double t) const { return m_scene.viewport.xForTime(t, m_scene.width); }
    double playheadTime() const { return m_scene.playheadTime; }
    double now() const { return m_scene.clock.nowSeconds(); }
    bool mediaCollapsed() const { return m_scene.mediaCollapsed; }
    const QList<TimelineAudioLane>& shownTrackLanes() const { return m_scene.shownTrackLanes; }
    std::optional<TimelineAudioLane> programmeLane() const;

    const Scene m_scene;
    const Output m_out;
};

}  // namespace corvallet
