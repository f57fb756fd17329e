#pragma once

#include <QString>

namespace corvallet {

// Log lines of the cue subsystem; WARN and ERROR lines also go to telemetry.
// Any thread.
namespace cuelog {

// The categories most of its lines are filed under.
inline const QString kCueCategory = QStringLiteral("cue");
inline const QString kMetadataCategory = QStringLiteral("metadata");
inline const QString kLTCCategory = QStringLiteral("ltc");

void info(const QString& category, const QString& message);
void warn(const QString& category, const QString& message);
void error(const QString& category, const QString& message);
}  // namespace cuelog

}  // namespace corvallet
