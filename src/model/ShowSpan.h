#pragma once

#include <QString>

namespace corvallet {

// One act or interval of a performance on a take's own timeline, as the
// session summary finds them; the playback timeline draws each as a bar.
struct ShowSpan {
    enum class Kind { act, interval };
    Kind kind = Kind::act;
    QString label;
    double start = 0;  // seconds of the recording
    double end = 0;
    bool operator==(const ShowSpan&) const = default;
};

}  // namespace corvallet
