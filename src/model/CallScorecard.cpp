/*
 * Converts a practice scorecard, its scored calls and its per-type breakdown to JSON and back. The
 * card's reader walks both arrays and hands each element to the matching readJson, while faults
 * gather on the readers instead of stopping the work. Calls and breakdowns demand their keys; the
 * card's own plain members are lenient and fall back to defaults. Enumerations are stored by raw
 * text, and an unknown text is a fault.
 */
#include "model/CallScorecard.h"

#include <QJsonArray>

namespace corvallet {

namespace {

// Shared by calls and breakdowns, which is why neither lists "type" among its own required keys.
CallType readCallType(const JsonReader& r)
{
    r.require(u"type");
    const QString text = r.string(u"type");
    if (const auto type = callTypeFromRawValue(text))
        return *type;
    // Reports an unknown text only when the key is there; a missing key has already been dealt
    // with by require() above and would otherwise be described as the unknown type "".
    if (r.contains(u"type"))
        r.fail(u"type", QStringLiteral("unknown call type \"%1\"").arg(text));
    // A filler for the failed read, not a default type: a fault goes with it.
    return CallType::lx;
}

}  // namespace

QJsonObject ScoredCall::toJson() const
{
    QJsonObject o{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("type"), rawValue(type)},
        {QStringLiteral("cueNumber"), cueNumber},
        {QStringLiteral("recordedTime"), recordedTime},
        {QStringLiteral("grade"), rawValue(grade)},
        {QStringLiteral("points"), points},
        {QStringLiteral("standbyGood"), standbyGood},
    };
    // Optional members are written only when set, so an absent key means no value. A deltaMs of 0
    // is a set value and is written, which keeps it apart from a call without one.
    if (goTime)
        o.insert(QStringLiteral("goTime"), *goTime);
    if (stbyTime)
        o.insert(QStringLiteral("stbyTime"), *stbyTime);
    if (deltaMs)
        o.insert(QStringLiteral("deltaMs"), *deltaMs);
    if (cueNumberText)
        o.insert(QStringLiteral("cueNumberText"), *cueNumberText);
    return o;
}

ScoredCall ScoredCall::readJson(const JsonReader& r)
{
    ScoredCall call;
    // The four optional members and cueNumberText are read without require(), as toJson() leaves
    // them out when unset.
    for (auto key : {u"id", u"cueNumber", u"recordedTime", u"grade", u"points", u"standbyGood"})
        r.require(key);
    call.id = r.uuid(u"id");
    call.type = readCallType(r);
    call.cueNumber = r.real(u"cueNumber");
    call.recordedTime = r.real(u"recordedTime");
    call.goTime = r.optionalDouble(u"goTime");
    call.stbyTime = r.optionalDouble(u"stbyTime");
    call.deltaMs = r.optionalInt(u"deltaMs");
    const QString grade = r.string(u"grade");
    // An unknown grade leaves call.grade at its initial value and records a fault; as with the
    // type, an absent key isn't reported a second time here.
    if (const auto parsed = callGradeFromRawValue(grade))
        call.grade = *parsed;
    else if (r.contains(u"grade"))
        r.fail(u"grade", QStringLiteral("unknown call grade \"%1\"").arg(grade));
    call.points = r.integer(u"points");
    call.standbyGood = r.boolean(u"standbyGood");
    call.cueNumberText = r.optionalString(u"cueNumberText");
    return call;
}

QJsonObject CallTypeBreakdown::toJson() const
{
    return QJsonObject{
        {QStringLiteral("type"), rawValue(type)},
        {QStringLiteral("total"), total},
        {QStringLiteral("good"), good},
        {QStringLiteral("misses"), misses},
        {QStringLiteral("avgAbsDeltaMs"), avgAbsDeltaMs},
    };
}

CallTypeBreakdown CallTypeBreakdown::readJson(const JsonReader& r)
{
    CallTypeBreakdown breakdown;
    for (auto key : {u"total", u"good", u"misses", u"avgAbsDeltaMs"})
        r.require(key);
    breakdown.type = readCallType(r);
    breakdown.total = r.integer(u"total");
    breakdown.good = r.integer(u"good");
    breakdown.misses = r.integer(u"misses");
    breakdown.avgAbsDeltaMs = r.integer(u"avgAbsDeltaMs");
    return breakdown;
}

QJsonObject CallScorecard::toJson() const
{
    // Both arrays keep the order of their lists, and an empty list is written as an empty array,
    // so the two keys are present in every stored card.
    QJsonArray callArray;
    for (const ScoredCall& call : calls)
        callArray.append(call.toJson());
    QJsonArray typeArray;
    for (const CallTypeBreakdown& breakdown : byType)
        typeArray.append(breakdown.toJson());
    return QJsonObject{
        {QStringLiteral("calls"), callArray},
        {QStringLiteral("totalScore"), totalScore},
        {QStringLiteral("grade"), grade},
        {QStringLiteral("accuracyPct"), accuracyPct},
        {QStringLiteral("bestStreak"), bestStreak},
        {QStringLiteral("avgAbsDeltaMs"), avgAbsDeltaMs},
        {QStringLiteral("misses"), misses},
        {QStringLiteral("wrongCalls"), wrongCalls},
        {QStringLiteral("byType"), typeArray},
        {QStringLiteral("videoShownPct"), videoShownPct},
    };
}

CallScorecard CallScorecard::readJson(const JsonReader& r)
{
    CallScorecard card;
    // No key is required at this level, but each element that is present goes through the strict
    // reader of its own type.
    card.calls = r.array(u"calls", [](const JsonValueReader& v) { return ScoredCall::readJson(v.toObject()); });
    // Each fallback is the fresh card's own initial value, so the defaults live in the struct
    // alone and a changed initialiser takes effect here as well.
    card.totalScore = r.integer(u"totalScore", card.totalScore);
    // The card's grade is plain text and is taken as it stands, unlike a call's grade, which has
    // to match a known raw value.
    card.grade = r.string(u"grade", card.grade);
    card.accuracyPct = r.real(u"accuracyPct", card.accuracyPct);
    card.bestStreak = r.integer(u"bestStreak", card.bestStreak);
    card.avgAbsDeltaMs = r.integer(u"avgAbsDeltaMs", card.avgAbsDeltaMs);
    card.misses = r.integer(u"misses", card.misses);
    card.wrongCalls = r.integer(u"wrongCalls", card.wrongCalls);
    card.byType =
        r.array(u"byType", [](const JsonValueReader& v) { return CallTypeBreakdown::readJson(v.toObject()); });
    card.videoShownPct = r.integer(u"videoShownPct", card.videoShownPct);
    return card;
}

}  // namespace corvallet
