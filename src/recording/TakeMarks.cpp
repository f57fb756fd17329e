#include "recording/TakeMarks.h"

#include "foundation/UserDefaults.h"
#include "recording/RecordingSettingsKeys.h"

#include <QVariantMap>

#include <algorithm>
#include <mutex>

namespace corvallet {

namespace {

QString takeMarksKey(const char* name)
{
    return QString::fromLatin1(name);
}

const QString kMarkTake = QStringLiteral("take");
const QString kMarkProject = QStringLiteral("project");
const QString kMarkRecoveries = QStringLiteral("recoveries");

// Each change of the marks reads the whole list and stores it whole; the
// recorder's writer queue lets marks go while the main thread marks the next
// take or notes its show. One change at a time, or the later store would put
// back a list read before the other's and lose that change (a mark lost is a
// take no launch recovers). Held only while the list is read and stored in
// memory; recursive, since a store's change notice runs on the storing
// thread and one of its listeners may change a mark.
std::recursive_mutex& marksChange()
{
    static std::recursive_mutex lock;
    return lock;
}

}  // namespace

QList<TakeMarks::Mark> TakeMarks::marks(const UserDefaults& defaults)
{
    QList<Mark> marks;
    if (const std::optional<QVariantList> stored = defaults.arrayValue(takeMarksKey(RecordingSettingsKeys::takesInProgress)))
        for (const QVariant& entry : *stored) {
            const QVariantMap fields = entry.toMap();
            const QString take = fields.value(kMarkTake).toString();
            if (take.isEmpty())
                continue;
            Mark mark;
            mark.take = take;
            mark.projectKnown = fields.contains(kMarkProject);
            const QString project = fields.value(kMarkProject).toString();
            if (!project.isEmpty())
                mark.project = project;
            mark.recoveriesBegun = std::max(0, fields.value(kMarkRecoveries).toInt());
            marks.append(mark);
        }
    // An earlier version's one mark, with its show when it names the take.
    if (const std::optional<QString> old = defaults.stringValue(takeMarksKey(RecordingSettingsKeys::recordingInProgressPath));
        old && !old->isEmpty()
        && std::none_of(marks.begin(), marks.end(), [&](const Mark& mark) { return mark.take == *old; })) {
        Mark mark;
        mark.take = *old;
        const std::optional<QVariantMap> noted =
            defaults.dictionaryValue(takeMarksKey(RecordingSettingsKeys::recordingInProgressProject));
        if (noted && noted->value(kMarkTake).toString() == *old) {
            mark.projectKnown = true;
            const QString project = noted->value(kMarkProject).toString();
            if (!project.isEmpty())
                mark.project = project;
        }
        marks.prepend(mark);
    }
    return marks;
}

QStringList TakeMarks::markedTakes(const UserDefaults& defaults)
{
    QStringList takes;
    for (const Mark& mark : marks(defaults))
        takes.append(mark.take);
    return takes;
}

bool TakeMarks::isMarked(const UserDefaults& defaults, const QString& take)
{
    return !take.isEmpty() && markedTakes(defaults).contains(take);
}

void TakeMarks::store(UserDefaults& defaults, const QList<Mark>& marks)
{
    QVariantList stored;
    for (const Mark& mark : marks) {
        QVariantMap fields;
        fields.insert(kMarkTake, mark.take);
        if (mark.projectKnown)
            fields.insert(kMarkProject, mark.project.value_or(QString()));
        if (mark.recoveriesBegun > 0)
            fields.insert(kMarkRecoveries, mark.recoveriesBegun);
        stored.append(fields);
    }
    // The earlier version's keys are folded into the list once it is written.
    if (defaults.contains(takeMarksKey(RecordingSettingsKeys::recordingInProgressPath)))
        defaults.removeObject(takeMarksKey(RecordingSettingsKeys::recordingInProgressPath));
    if (defaults.contains(takeMarksKey(RecordingSettingsKeys::recordingInProgressProject)))
        defaults.removeObject(takeMarksKey(RecordingSettingsKeys::recordingInProgressProject));
    if (stored.isEmpty())
        defaults.removeObject(takeMarksKey(RecordingSettingsKeys::takesInProgress));
    else
        defaults.set(takeMarksKey(RecordingSettingsKeys::takesInProgress), stored);
}

void TakeMarks::mark(UserDefaults& defaults, const QString& take)
{
    if (take.isEmpty())
        return;
    const std::lock_guard changing(marksChange());
    QList<Mark> all = marks(defaults);
    if (std::any_of(all.begin(), all.end(), [&](const Mark& mark) { return mark.take == take; }))
        return;
    Mark mark;
    mark.take = take;
    all.append(mark);
    store(defaults, all);
}

void TakeMarks::noteProject(UserDefaults& defaults, const QString& take, const std::optional<QString>& project)
{
    if (take.isEmpty())
        return;
    const std::lock_guard changing(marksChange());
    QList<Mark> all = marks(defaults);
    auto found = std::find_if(all.begin(), all.end(), [&](const Mark& mark) { return mark.take == take; });
    if (found == all.end()) {
        Mark added;
        added.take = take;
        all.append(added);
        found = all.end() - 1;
    }
    found->projectKnown = true;
    found->project = project && !project->isEmpty() ? project : std::nullopt;
    store(defaults, all);
}

void TakeMarks::release(UserDefaults& defaults, const QString& take)
{
    const std::lock_guard changing(marksChange());
    QList<Mark> all = marks(defaults);
    const auto kept = std::remove_if(all.begin(), all.end(), [&](const Mark& mark) { return mark.take == take; });
    if (kept == all.end())
        return;
    all.erase(kept, all.end());
    store(defaults, all);
}

std::optional<TakeMarks::Mark> TakeMarks::beginRecovery(UserDefaults& defaults, const QString& take)
{
    const std::lock_guard changing(marksChange());
    QList<Mark> all = marks(defaults);
    const auto found = std::find_if(all.begin(), all.end(), [&](const Mark& mark) { return mark.take == take; });
    if (found == all.end())
        return std::nullopt;
    ++found->recoveriesBegun;
    const Mark begun = *found;
    store(defaults, all);
    return begun;
}

void TakeMarks::endRecovery(UserDefaults& defaults, const QString& take)
{
    const std::lock_guard changing(marksChange());
    QList<Mark> all = marks(defaults);
    const auto found = std::find_if(all.begin(), all.end(), [&](const Mark& mark) { return mark.take == take; });
    if (found == all.end() || found->recoveriesBegun == 0)
        return;
    found->recoveriesBegun = 0;
    store(defaults, all);
}

}  // namespace corvallet
