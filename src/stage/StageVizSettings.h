#pragma once

#include <QString>

namespace corvallet {

// The stage views' switches in the user defaults: one table, read by the
// visualiser window, its panes and the playback screen's stage panel alike.
struct StageVizSetting {
    const char* key;
    bool defaultValue;
};

struct StageVizSettings {
    static constexpr StageVizSetting labels{"corvallet.viz.labels", true};
    static constexpr StageVizSetting trails{"corvallet.viz.trails", true};
    static constexpr StageVizSetting geometry{"corvallet.viz.geometry", true};
    static constexpr StageVizSetting attachPoints{"corvallet.viz.attachPoints", false};
    static constexpr StageVizSetting dataX{"corvallet.viz.data.x", true};
    static constexpr StageVizSetting dataY{"corvallet.viz.data.y", true};
    static constexpr StageVizSetting dataZ{"corvallet.viz.data.z", true};
    static constexpr StageVizSetting dataRot{"corvallet.viz.data.rot", true};
};

}  // namespace corvallet
