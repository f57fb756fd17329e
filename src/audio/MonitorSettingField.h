#pragma once

namespace corvallet {

// Which monitor setting a user has just edited (the output device, its
// channel, the volume, or the listening point "Pre-DSP"/"Post-DSP"), so that
// the show document stores the edited value.
enum class MonitorSettingField { output, outputChannel, volume, listen };

}  // namespace corvallet
