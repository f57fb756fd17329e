#pragma once

#include "model/SessionFilename.h"
#include "model/SessionType.h"

#include <QString>

#include <optional>

namespace corvallet {

class Clock;
class UserDefaults;

// What the next take's name is made from.
struct TakeNameRequest {
    QString showName;
    SessionType sessionType = SessionType::techRehearsal;
    QString folder;         // the recording folder's local path
    QString fileExtension;  // "mp4" or "mov"
    QString customLabel;    // trimmed; empty for the session type's own count
    std::optional<int> number;  // chosen by the user; none continues the count
};

// Names takes: the next name in the show's count for the session type (or a
// custom label), made unique in the recording folder, and the record of the
// names used, kept in the user defaults. Main thread only.
class TakeNamer {
public:
    // `clock` is the monotonic clock that ages the cached preview.
    TakeNamer(UserDefaults& defaults, const Clock& clock);

    // The name the next take would get, without writing anything; a chosen
    // number is not applied (only a starting take uses it). The answer for
    // the same request is kept for 2 s, since the set-up views ask on every
    // refresh and each answer looks at the folder.
    SessionFilename preview(const TakeNameRequest& request);
    // The name of a starting take. A chosen number without a custom label
    // becomes the last one recorded for the session type.
    SessionFilename take(const TakeNameRequest& request);
    // Records that the take was named `info` and forgets the cached preview.
    void commit(const QString& showName, SessionType sessionType, const SessionFilename& info);
    bool hasCachedPreview() const { return m_preview.has_value(); }

private:
    struct CachedPreview {
        QString key;
        SessionFilename info;
        double at = 0;  // monotonic seconds
    };

    UserDefaults& m_defaults;
    const Clock& m_clock;
    std::optional<CachedPreview> m_preview;
};

}  // namespace corvallet
