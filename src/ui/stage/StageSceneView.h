#pragma once

#include "stage/StageSceneModel.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QUuid>

namespace corvallet {

// What a host (the playback screen's stage panel, the stage visualiser)
// hands the 3-D stage on every update besides the objects and the trackers:
// the tracker bindings, the safe zones and which are active, and the
// display switches. The stage view itself is StageSceneHost, which keeps the
// scene's long-lived state; a host makes a new one of these each redraw and
// gives it with the objects and trackers (StageSceneHost::updateScene).
struct StageSceneView {
    QMap<qint64, QStringList> bindings;  // tracker id -> target texts
    QSet<qint64> relativeIDs;
    QList<SafeZone> zones;
    QSet<QUuid> activeZoneIDs;
    bool showLabels = true;
    bool showTrails = true;
    bool showAttachPoints = false;
};

}  // namespace corvallet
