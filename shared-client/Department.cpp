#include "Department.h"

namespace CorvalletKit {

const std::array<Department, 12>& allDepartments()
{
    static const std::array<Department, 12> all = {
        Department::cast,     Department::lighting,       Department::sound,           Department::video,
        Department::automation, Department::pyro,         Department::specialEffects, Department::stageManagement,
        Department::props,    Department::wardrobe,       Department::scenic,          Department::general,
    };
    return all;
}

QString rawValue(Department department)
{
    switch (department) {
    case Department::cast: return QStringLiteral("cast");
    case Department::lighting: return QStringLiteral("lighting");
    case Department::sound: return QStringLiteral("sound");
    case Department::video: return QStringLiteral("video");
    case Department::automation: return QStringLiteral("automation");
    case Department::pyro: return QStringLiteral("pyro");
    case Department::specialEffects: return QStringLiteral("special_effects");
    case Department::stageManagement: return QStringLiteral("stage_management");
    case Department::props: return QStringLiteral("props");
    case Department::wardrobe: return QStringLiteral("wardrobe");
    case Department::scenic: return QStringLiteral("scenic");
    case Department::general: return QStringLiteral("general");
    }
    return QStringLiteral("general");
}

std::optional<Department> departmentFromRawValue(const QString& raw)
{
    for (Department department : allDepartments()) {
        if (rawValue(department) == raw)
            return department;
    }
    return std::nullopt;
}

}  // namespace CorvalletKit

#include "ServerState.h"

#include <QHash>

namespace CorvalletKit {

namespace {

struct DepartmentLook {
    const char* name;
    const char* colour;
    const char* symbol;
    std::initializer_list<const char*> quickNotes;
};

const DepartmentLook& lookOf(Department department)
{
    static const std::array<DepartmentLook, 12> looks = {{
        {"Cast", "#E4572E", "person.2", {"Late entrance", "Line called", "Blocking off", "Great moment"}},
        {"Lighting", "#F3A712", "lightbulb", {"Cue late", "Cue early", "Focus note", "Level too low", "Level too hot"}},
        {"Sound", "#F18F01", "speaker.wave.2", {"Mic late", "Level low", "Level hot", "FX late", "Feedback"}},
        {"Video", "#7B68EE", "play.rectangle", {"Cue late", "Playback glitch", "Content note"}},
        {"Automation", "#2E86AB", "gearshape.2", {"Move late", "Move early", "Speed note"}},
        {"Pyro", "#D7263D", "flame", {"Fire late", "Misfire", "Safety note"}},
        {"SFX", "#9B5DE5", "sparkles", {"FX late", "FX weak", "Reset needed"}},
        {"Stage Mgmt", "#3B6EF6", "clipboard", {"Standby late", "Call note", "Timing note"}},
        {"Props", "#8B5E34", "cube.box", {"Missing prop", "Wrong position", "Repair needed"}},
        {"Wardrobe", "#D81E5B", "tshirt", {"Quick-change tight", "Repair needed", "Wrong costume"}},
        {"Scenic", "#4C956C", "paintbrush", {"Repair needed", "Touch-up needed", "Move note"}},
        {"General", "#8E9AAF", "note.text", {"Check tomorrow", "Fix before next run", "Discuss at notes"}},
    }};
    return looks[static_cast<std::size_t>(department)];
}

// Built once (thread-safe static initialisation), read from any thread.
const QHash<QString, QString>& iconKeySymbols()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("users"), QStringLiteral("person.2")},
        {QStringLiteral("user"), QStringLiteral("person")},
        {QStringLiteral("lightbulb"), QStringLiteral("lightbulb")},
        {QStringLiteral("volume-2"), QStringLiteral("speaker.wave.2")},
        {QStringLiteral("speaker"), QStringLiteral("speaker.wave.2")},
        {QStringLiteral("monitor-play"), QStringLiteral("play.rectangle")},
        {QStringLiteral("video"), QStringLiteral("video")},
        {QStringLiteral("cog"), QStringLiteral("gearshape")},
        {QStringLiteral("settings"), QStringLiteral("gearshape.2")},
        {QStringLiteral("flame"), QStringLiteral("flame")},
        {QStringLiteral("sparkles"), QStringLiteral("sparkles")},
        {QStringLiteral("wand-2"), QStringLiteral("wand.and.stars")},
        {QStringLiteral("clipboard-list"), QStringLiteral("clipboard")},
        {QStringLiteral("clipboard"), QStringLiteral("clipboard")},
        {QStringLiteral("package"), QStringLiteral("cube.box")},
        {QStringLiteral("box"), QStringLiteral("cube.box")},
        {QStringLiteral("shirt"), QStringLiteral("tshirt")},
        {QStringLiteral("paintbrush"), QStringLiteral("paintbrush")},
        {QStringLiteral("brush"), QStringLiteral("paintbrush")},
        {QStringLiteral("sticky-note"), QStringLiteral("note.text")},
        {QStringLiteral("notebook-pen"), QStringLiteral("square.and.pencil")},
        {QStringLiteral("zap"), QStringLiteral("bolt")},
        {QStringLiteral("drama"), QStringLiteral("theatermasks")},
    };
    return table;
}

}  // namespace

QString displayName(Department department)
{
    return QString::fromLatin1(lookOf(department).name);
}

QString colorHex(Department department)
{
    return QString::fromLatin1(lookOf(department).colour);
}

QString symbolName(Department department)
{
    return QString::fromLatin1(lookOf(department).symbol);
}

QStringList defaultQuickNotes(Department department)
{
    QStringList notes;
    for (const char* note : lookOf(department).quickNotes)
        notes.append(QString::fromUtf8(note));
    return notes;
}

std::optional<QString> symbolForIconKey(const QString& iconKey)
{
    const auto& table = iconKeySymbols();
    const auto it = table.constFind(iconKey);
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

QString label(Department department, const ServerState* state)
{
    if (state) {
        const QString shown = state->deptLabels.value(rawValue(department));
        if (!shown.isEmpty())
            return shown;
    }
    return displayName(department);
}

QString colorHex(Department department, const ServerState* state)
{
    if (state) {
        const QString shown = state->deptColors.value(rawValue(department));
        if (!shown.isEmpty())
            return shown;
    }
    return colorHex(department);
}

QString symbolName(Department department, const ServerState* state)
{
    if (state) {
        const auto it = state->deptIcons.constFind(rawValue(department));
        if (it != state->deptIcons.constEnd()) {
            if (auto symbol = symbolForIconKey(*it))
                return *symbol;
        }
    }
    return symbolName(department);
}

QStringList quickNotes(Department department, const ServerState* state)
{
    if (state) {
        const QStringList shown = state->quickNotes.value(rawValue(department));
        if (!shown.isEmpty())
            return shown;
    }
    return defaultQuickNotes(department);
}

}  // namespace CorvalletKit
