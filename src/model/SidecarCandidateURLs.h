#pragma once

#include <QList>
#include <QString>

namespace corvallet {

// Where the cue sidecar of a movie may be, in the order readers try them:
// "<name>_cues.json" (built twice, the two ways older writers built it, which
// give the same file), then "<name>.json", all in the movie's folder.
QList<QString> sidecarCandidateURLs(const QString& moviePath);

}  // namespace corvallet
