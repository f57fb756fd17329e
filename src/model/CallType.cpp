/*
 * Converts the departments and verdicts of call practice to and from the raw text they are stored
 * as, and names departments for display. Reading a text walks the cases and compares it with the
 * rawValue of each, so writing and reading share one spelling.
 */
#include "model/CallType.h"

namespace corvallet {

const QList<CallType>& allCallTypes()
{
    static const QList<CallType> types{CallType::lx, CallType::qlab, CallType::millumin, CallType::media,
                                       CallType::fly};
    return types;
}

QString rawValue(CallType type)
{
    switch (type) {
    case CallType::lx: return QStringLiteral("lx");
    case CallType::qlab: return QStringLiteral("qlab");
    case CallType::millumin: return QStringLiteral("millumin");
    case CallType::media: return QStringLiteral("media");
    case CallType::fly: return QStringLiteral("fly");
    }
    // Reached only by a value outside the enum. With no default label, a compiler that checks enum
    // switches can point out a case left out above.
    return {};
}

QString label(CallType type)
{
    switch (type) {
    case CallType::lx: return QStringLiteral("LX");
    case CallType::qlab: return QStringLiteral("QLab");
    case CallType::millumin: return QStringLiteral("Millumin");
    case CallType::media: return QStringLiteral("Media");
    case CallType::fly: return QStringLiteral("Fly");
    }
    return {};
}

std::optional<CallType> callTypeFromRawValue(QStringView text)
{
    for (CallType type : allCallTypes()) {
        // The match is exact, case included: "lx" is found, the label "LX" is not.
        if (text == rawValue(type))
            return type;
    }
    return std::nullopt;
}

QString rawValue(CallGrade grade)
{
    switch (grade) {
    case CallGrade::onTime: return QStringLiteral("onTime");
    case CallGrade::tight: return QStringLiteral("tight");
    case CallGrade::early: return QStringLiteral("early");
    case CallGrade::late: return QStringLiteral("late");
    case CallGrade::miss: return QStringLiteral("miss");
    case CallGrade::wrong: return QStringLiteral("wrong");
    }
    return {};
}

std::optional<CallGrade> callGradeFromRawValue(QStringView text)
{
    // Grades have no list like allCallTypes(), so the cases are spelled out here. A grade missing
    // from this list would be written by rawValue but not read back.
    for (CallGrade grade : {CallGrade::onTime, CallGrade::tight, CallGrade::early, CallGrade::late, CallGrade::miss,
                            CallGrade::wrong}) {
        if (text == rawValue(grade))
            return grade;
    }
    return std::nullopt;
}

bool isGoodCall(CallGrade grade)
{
    return grade == CallGrade::onTime || grade == CallGrade::tight;
}

}  // namespace corvallet
