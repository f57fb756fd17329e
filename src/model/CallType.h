#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvallet {

// The department a practised call belongs to. The order of the cases is the
// order of every per-department list of the trainer (scoring, breakdown,
// lanes). Stored by its raw text.
enum class CallType { lx, qlab, millumin, media, fly };

const QList<CallType>& allCallTypes();
QString rawValue(CallType type);
// "LX", "QLab", "Millumin", "Media", "Fly".
QString label(CallType type);
// Exact raw value; none for any other text.
std::optional<CallType> callTypeFromRawValue(QStringView text);

// The verdict on one recorded cue of a practice run. Stored by its raw text.
enum class CallGrade { onTime, tight, early, late, miss, wrong };

QString rawValue(CallGrade grade);
std::optional<CallGrade> callGradeFromRawValue(QStringView text);
// onTime and tight.
bool isGoodCall(CallGrade grade);

}  // namespace corvallet
