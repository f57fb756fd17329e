#pragma once

#include "stage/StageSettingsKeys.h"

#include <QString>

namespace corvallet {

// The stage views' switches in the user defaults: one table, read by the
// visualiser window, its panes and the playback screen's stage panel alike.
struct StageVizSetting {
    const char* key;
    bool defaultValue;
};

struct StageVizSettings {
    static constexpr StageVizSetting labels{StageSettingsKeys::labels, true};
    static constexpr StageVizSetting trails{StageSettingsKeys::trails, true};
    static constexpr StageVizSetting geometry{StageSettingsKeys::geometry, true};
    static constexpr StageVizSetting attachPoints{StageSettingsKeys::attachPoints, false};
    static constexpr StageVizSetting dataX{StageSettingsKeys::dataX, true};
    static constexpr StageVizSetting dataY{StageSettingsKeys::dataY, true};
    static constexpr StageVizSetting dataZ{StageSettingsKeys::dataZ, true};
    static constexpr StageVizSetting dataRot{StageSettingsKeys::dataRot, true};
};

}  // namespace corvallet
