/*
 * Holds the built-in facts about each crew department in one static table and lays the project's
 * and a recording's own entries over them. Lookups by category index that table; the project's
 * entries sit in four process-wide maps behind one mutex, reached through DepartmentTables. The
 * resolving functions try the most specific entry first and end at the built-in value. They differ
 * on purpose in what counts as blank and in whether a blank entry still wins.
 */
#include "model/NoteCategory.h"
#include "foundation/TextTrim.h"

#include <array>
#include <functional>
#include <mutex>

namespace corvallet {

namespace {

struct DepartmentRow {
    NoteCategory category;
    const char* raw;
    const char* name;
    const char* symbol;
    const char* webIcon;
    const char* hexColor;
    // Written into a new recording's colour table when the project has no
    // colour of its own; differs from the built-in colour for stage management.
    const char* defaultColorText;
    // Refers to an array that lives as long as the static table, because the rows are initialised
    // in place.
    std::initializer_list<const char*> quickNotes;
};

// Built-in colours are the dark-appearance system colours the notes views use
// (pink, yellow, green, blue, purple, red, mint, the accent blue, brown, cyan,
// indigo and the secondary grey).
const std::array<DepartmentRow, 12>& rows()
{
    // Rows must stand in the order of the enum, since categoryRowOf uses the enum value as the
    // index: stageManagement has the value 7 and so must be the eighth row.
    static const std::array<DepartmentRow, 12> table{{
        {NoteCategory::cast, "cast", "Cast", "person.2.fill", "users", "#ff375f", "#ff6482",
         {"Missed entrance", "Late", "Line", "Blocking", "Off mic"}},
        {NoteCategory::lighting, "lighting", "Lighting", "lightbulb.fill", "lightbulb", "#ffd60a", "#ffd60a",
         {"Late", "Early", "Wrong state", "Too dark", "Too bright", "Bump"}},
        {NoteCategory::sound, "sound", "Sound", "speaker.wave.2.fill", "volume-2", "#30d158", "#34c759",
         {"Too loud", "Too quiet", "Late", "Early", "Wrong cue", "Feedback"}},
        {NoteCategory::video, "video", "Video", "video.fill", "video", "#0a84ff", "#0a84ff",
         {"Late", "Early", "Wrong content", "Out of sync", "Glitch"}},
        {NoteCategory::automation, "automation", "Automation", "gearshape.2.fill", "settings-2", "#bf5af2", "#bf5af2",
         {"Late", "Early", "Too fast", "Too slow", "Noisy"}},
        {NoteCategory::pyro, "pyro", "Pyro", "flame.fill", "flame", "#ff453a", "#ff453a", {"Late", "Misfire", "Check"}},
        {NoteCategory::specialEffects, "special_effects", "Special Effects", "sparkles", "sparkles", "#66d4cf", "#66d4cf",
         {"Late", "Wrong state", "Check"}},
        {NoteCategory::stageManagement, "stage_management", "Stage Management", "clipboard.fill",
         "clipboard-list", "#3b6ef6", "#ff9f0a", {"Recue", "Hold", "Standby missed", "Check", "Good"}},
        {NoteCategory::props, "props", "Props", "shippingbox.fill", "package", "#ac8e68", "#ac8e68",
         {"Missing", "Wrong place", "Preset", "Broken"}},
        {NoteCategory::wardrobe, "wardrobe", "Wardrobe", "tshirt.fill", "shirt", "#64d2ff", "#5ac8fa",
         {"Quick change", "Malfunction", "Wrong costume"}},
        {NoteCategory::scenic, "scenic", "Scenic", "paintbrush.fill", "paintbrush", "#5e5ce6", "#5e5ce6",
         {"Late", "Wrong position", "Noisy", "Damage"}},
        {NoteCategory::general, "general", "General", "note.text", "sticky-note", "#98989d", "#9a9a9a",
         {"Hold", "Note", "Check", "Good", "Recue"}},
    }};
    return table;
}

const DepartmentRow& categoryRowOf(NoteCategory category)
{
    // The index is not checked, so the category must be a real enumerator, not a number cast from
    // outside.
    return rows()[static_cast<size_t>(category)];
}

// One mutex guards all four maps. As a function-local static it is built on first use, so it is
// ready even for calls made during static initialisation.
std::mutex& tableMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Hands out the bare map without locking; go through readTable and writeTable to touch its
// contents.
QMap<QString, QString>& labelStore()
{
    static QMap<QString, QString> table;
    return table;
}

QMap<QString, QString>& iconStore()
{
    static QMap<QString, QString> table;
    return table;
}

QMap<QString, QString>& colorStore()
{
    static QMap<QString, QString> table;
    return table;
}

QMap<QString, QStringList>& quickNoteTable()
{
    static QMap<QString, QStringList> table;
    return table;
}

template <typename T>
T readTable(const T& table)
{
    // The copy is made while the lock is held. QMap shares its data until one side changes, so
    // this is cheap, and a later replacement does not alter the reader's copy.
    std::lock_guard lock(tableMutex());
    return table;
}

template <typename T>
void writeTable(T& table, T value)
{
    std::lock_guard lock(tableMutex());
    // Swapping leaves the old table in the parameter, which is destroyed after the lock is
    // released, so the mutex is held only briefly.
    table.swap(value);
}

std::optional<QString> nonBlankEntry(const QMap<QString, QString>& table, NoteCategory category)
{
    // Trimming serves the test only: "  " gives none, but " LX " comes back with its spaces.
    const auto it = table.constFind(rawValue(category));
    if (it == table.constEnd() || it->trimmed().isEmpty())
        return std::nullopt;
    return *it;
}

// Calls entry once per department, so the result has a value under every raw value, whatever the
// project's table lacks.
QMap<QString, QString> departmentTableOfAll(const std::function<QString(NoteCategory)>& entry)
{
    QMap<QString, QString> table;
    for (NoteCategory category : allNoteCategories())
        table.insert(rawValue(category), entry(category));
    return table;
}

}  // namespace

const QList<NoteCategory>& allNoteCategories()
{
    static const QList<NoteCategory> all = [] {
        QList<NoteCategory> list;
        for (const auto& row : rows())
            list.append(row.category);
        return list;
    }();
    return all;
}

const QList<NoteCategory>& pickerNoteCategories()
{
    // Taken by position: the first ten rows, cast to wardrobe. A department inserted among them
    // would push wardrobe out of the pickers.
    static const QList<NoteCategory> offered = allNoteCategories().mid(0, 10);
    return offered;
}

QString rawValue(NoteCategory category)
{
    return QString::fromLatin1(categoryRowOf(category).raw);
}

std::optional<NoteCategory> noteCategoryFromRawValue(QStringView text)
{
    // Matches the stored form only: "special_effects" reads, the shown name "Special Effects" does
    // not.
    for (const auto& row : rows()) {
        if (text == QLatin1String(row.raw))
            return row.category;
    }
    return std::nullopt;
}

QString builtInName(NoteCategory category)
{
    return QString::fromLatin1(categoryRowOf(category).name);
}

QString symbolName(NoteCategory category)
{
    return QString::fromLatin1(categoryRowOf(category).symbol);
}

QString defaultWebIconName(NoteCategory category)
{
    return QString::fromLatin1(categoryRowOf(category).webIcon);
}

QStringList defaultQuickNotes(NoteCategory category)
{
    QStringList notes;
    for (const char* text : categoryRowOf(category).quickNotes)
        notes.append(QString::fromLatin1(text));
    return notes;
}

QMap<QString, QStringList> defaultQuickNotesByDepartment()
{
    QMap<QString, QStringList> table;
    for (NoteCategory category : allNoteCategories())
        table.insert(rawValue(category), defaultQuickNotes(category));
    return table;
}

QMap<QString, QStringList> effectiveQuickNotes(const QMap<QString, QStringList>& custom)
{
    QMap<QString, QStringList> table = defaultQuickNotesByDepartment();
    for (auto it = custom.begin(); it != custom.end(); ++it) {
        // A custom list replaces the built-in one whole, with no merging: pyro with just "Check"
        // loses "Late" and "Misfire". An empty list is skipped and leaves the built-in notes in
        // place.
        if (!it.value().isEmpty())
            table.insert(it.key(), it.value());
    }
    return table;
}

QStringList quickNotesForDepartment(NoteCategory category, const QMap<QString, QStringList>& custom)
{
    // A missing key and an empty list look the same here, and both give the built-in notes.
    const QStringList own = custom.value(rawValue(category));
    return own.isEmpty() ? defaultQuickNotes(category) : own;
}

QString builtInHexColor(NoteCategory category)
{
    return QString::fromLatin1(categoryRowOf(category).hexColor);
}

QString displayName(NoteCategory category)
{
    // The project's table is copied for this one lookup, and the entry found is returned by value,
    // so nothing refers to the copy afterwards.
    return nonBlankEntry(DepartmentTables::labels(), category).value_or(builtInName(category));
}

QString webIconName(NoteCategory category)
{
    return nonBlankEntry(DepartmentTables::icons(), category).value_or(defaultWebIconName(category));
}

// With a recording entry of " " and a project entry of "", the first is passed over and the second
// is returned, so the result is empty text and not the built-in colour.
QString resolvedHexColor(NoteCategory category, const QMap<QString, QString>* overrides)
{
    const QString id = rawValue(category);
    if (overrides) {
        // Only spaces and tabs make a recording's entry blank: a line break
        // is text, which reads as grey, not a reason to fall through.
        const auto own = overrides->constFind(id);
        if (own != overrides->constEnd() && !trimSpacesAndTabs(*own).isEmpty())
            return *own;
    }
    // The project's entry counts even when blank: it was set, and reads grey.
    const QMap<QString, QString> project = DepartmentTables::colors();
    // The iterator points into the local copy, so it stays valid if another thread replaces the
    // shared table meanwhile.
    const auto shared = project.constFind(id);
    if (shared != project.constEnd())
        return *shared;
    return builtInHexColor(category);
}

QString defaultDepartmentHexColor(NoteCategory category)
{
    // Meant for storing, not for drawing: cast gives "#ff6482" here but "#ff375f" from
    // builtInHexColor.
    return QString::fromLatin1(categoryRowOf(category).defaultColorText);
}

QString resolvedLabel(NoteCategory category, const QMap<QString, QString>& labels)
{
    // A missing key yields empty text and falls through like a blank one. The recording's entry is
    // returned trimmed, whereas a project label from displayName keeps its spaces.
    const QString entry = trimSpacesAndTabs(labels.value(rawValue(category)));
    return entry.isEmpty() ? displayName(category) : entry;
}

QString resolvedIconName(NoteCategory category, const QMap<QString, QString>& icons)
{
    const QString entry = trimSpacesAndTabs(icons.value(rawValue(category)));
    return entry.isEmpty() ? webIconName(category) : entry;
}

QMap<QString, QString> departmentLabelTable()
{
    // One copy serves all the entries, so they come from the same table. Calling displayName for
    // each department could mix old and new labels if the table were replaced midway.
    const QMap<QString, QString> own = DepartmentTables::labels();
    return departmentTableOfAll([&](NoteCategory c) { return nonBlankEntry(own, c).value_or(builtInName(c)); });
}

QMap<QString, QString> departmentIconTable()
{
    const QMap<QString, QString> own = DepartmentTables::icons();
    return departmentTableOfAll([&](NoteCategory c) { return nonBlankEntry(own, c).value_or(defaultWebIconName(c)); });
}

QMap<QString, QString> departmentColorTable()
{
    // The project's colour text goes in as stored, blank or not.
    const QMap<QString, QString> own = DepartmentTables::colors();
    // The fallback applies only when the key is absent. With no project colours, stage management
    // is therefore stored as "#ff9f0a", though resolvedHexColor without overrides would give
    // "#3b6ef6".
    return departmentTableOfAll([&](NoteCategory c) { return own.value(rawValue(c), defaultDepartmentHexColor(c)); });
}

namespace DepartmentTables {

// Each call locks on its own, so two calls in a row may see different tables, and a read followed
// by a set can overwrite a change made in between. Take one copy where the entries must agree.
QMap<QString, QString> labels() { return readTable(labelStore()); }
void setLabels(QMap<QString, QString> table) { writeTable(labelStore(), std::move(table)); }
QMap<QString, QString> icons() { return readTable(iconStore()); }
void setIcons(QMap<QString, QString> table) { writeTable(iconStore(), std::move(table)); }
QMap<QString, QString> colors() { return readTable(colorStore()); }
void setColors(QMap<QString, QString> table) { writeTable(colorStore(), std::move(table)); }
QMap<QString, QStringList> quickNotes() { return readTable(quickNoteTable()); }
void setQuickNotes(QMap<QString, QStringList> table) { writeTable(quickNoteTable(), std::move(table)); }

}  // namespace DepartmentTables

}  // namespace corvallet
