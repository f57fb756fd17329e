#include "DeptKeys.h"

#include <QHash>

#include <initializer_list>
#include <utility>

namespace CorvalletKit {

namespace {

const QHash<QString, QString>& roleTable()
{
    static const QHash<QString, QString> table = [] {
        const std::initializer_list<std::pair<const char*, const char*>> rows = {
            {"Director", "direction"},
            {"Associate Director", "direction"},
            {"Resident Director", "direction"},
            {"Creative", "direction"},
            {"Choreographer", "direction"},
            {"Dance Captain", "direction"},
            {"Stage Manager", "stage_management"},
            {"Deputy Stage Manager", "stage_management"},
            {"Assistant Stage Manager", "stage_management"},
            {"Company Manager", "stage_management"},
            {"Production Manager", "stage_management"},
            {"Technical Director", "stage_management"},
            {"Lighting (LX)", "lighting"},
            {"Lighting Designer", "lighting"},
            {"Sound (No1)", "sound"},
            {"Sound (No2)", "sound"},
            {"Audio 1", "sound"},
            {"Audio 2", "sound"},
            {"Sound Designer", "sound"},
            {"Musical Director", "sound"},
            {"Conductor", "sound"},
            {"Video", "video"},
            {"Video 1", "video"},
            {"Video 2", "video"},
            {"Video Director", "video"},
            {"Video Designer", "video"},
            {"Automation", "automation"},
            {"Flys", "automation"},
            {"Rigging", "automation"},
            {"Set / Scenic Designer", "scenic"},
            {"Props", "props"},
            {"Wardrobe", "wardrobe"},
            {"Wigs / Hair / Makeup", "wardrobe"},
            {"Pyro / SFX", "special_effects"},
            {"Cast / Performer", "cast"},
            {"Producer", "production"},
            {"Executive Producer", "production"},
            {"General Manager", "production"},
            {"Venue", "production"},
            {"Front of House", "production"},
        };
        QHash<QString, QString> built;
        for (const auto& [title, key] : rows)
            built.insert(QString::fromUtf8(title), QString::fromUtf8(key));
        return built;
    }();
    return table;
}

// Spaces, tabs and the other Unicode space separators, but not line breaks.
bool deptKeysIsBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString deptKeysTrimmed(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && deptKeysIsBlank(text.at(begin)))
        ++begin;
    while (end > begin && deptKeysIsBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool containsAny(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (text.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

}  // namespace

std::optional<QString> NoteRoles::departmentKey(const QString& title)
{
    const auto& table = roleTable();
    const auto it = table.constFind(title);
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

int NoteRoles::count()
{
    return int(roleTable().size());
}

QString DeptKeys::departmentKey(const QString& role)
{
    const QString trimmed = deptKeysTrimmed(role);
    if (auto key = NoteRoles::departmentKey(trimmed))
        return *key;
    const QString r = trimmed.toLower();
    if (r.isEmpty())
        return QString();
    // The order decides overlaps: "sound effects" is sound, "pyro trigger op"
    // is automation (trigger holds "rig").
    if (containsAny(r, {"light", "lx"}))
        return QStringLiteral("lighting");
    if (containsAny(r, {"sound", "audio"}))
        return QStringLiteral("sound");
    if (r.contains(QLatin1String("video")))
        return QStringLiteral("video");
    if (containsAny(r, {"automation", "fly", "rig"}))
        return QStringLiteral("automation");
    if (containsAny(r, {"pyro", "sfx", "effect"}))
        return QStringLiteral("special_effects");
    if (containsAny(r, {"stage manager", "company manager", "production manager"}))
        return QStringLiteral("stage_management");
    if (r == QLatin1String("sm") || r == QLatin1String("dsm") || r == QLatin1String("asm"))
        return QStringLiteral("stage_management");
    if (r.contains(QLatin1String("prop")))
        return QStringLiteral("props");
    if (containsAny(r, {"wardrobe", "wig", "costume", "makeup"}))
        return QStringLiteral("wardrobe");
    if (r.contains(QLatin1String("scenic")) || r.startsWith(QLatin1String("set")))
        return QStringLiteral("scenic");
    if (containsAny(r, {"cast", "performer", "dance"}))
        return QStringLiteral("cast");
    return QStringLiteral("general");
}

}  // namespace CorvalletKit
