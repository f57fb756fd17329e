/*
 * Keeps the undo steps of the layout library for one project at a time. Changes, undo and redo
 * pass through checkProject() first, which empties the history when the URL differs, so a step
 * from one project cannot be put back into another.
 */
#include "ui/overlaylayouts/LayoutUndoRecorder.h"

#include "model/SessionRecord.h"

namespace corvallet {

LayoutUndoRecorder::LayoutUndoRecorder(Clock clock) : m_clock(std::move(clock))
{
    // Calling an empty std::function throws, so a missing clock is replaced by the system's UTC
    // time.
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
}

void LayoutUndoRecorder::start(const std::optional<QUrl>& project)
{
    m_history = {};
    m_project = project;
}

void LayoutUndoRecorder::checkProject(const std::optional<QUrl>& project)
{
    if (m_project != project)
        start(project);
}

void LayoutUndoRecorder::libraryChanged(const OverlayLayoutLibrary& before, const OverlayLayoutLibrary& after,
                                        bool buttonHeld, const std::optional<QUrl>& project)
{
    // Runs before the presets are compared, so even a change that is not recorded moves the
    // history to the new project.
    checkProject(project);
    if (before.presets == after.presets)
        return;
    m_history.record(before, after, buttonHeld, m_clock());
}

std::optional<OverlayLayoutLibrary> LayoutUndoRecorder::undo(const OverlayLayoutLibrary& current,
                                                             const std::optional<QUrl>& project)
{
    checkProject(project);
    return m_history.undo(current);
}

std::optional<OverlayLayoutLibrary> LayoutUndoRecorder::redo(const OverlayLayoutLibrary& current,
                                                             const std::optional<QUrl>& project)
{
    checkProject(project);
    return m_history.redo(current);
}

void LayoutUndoRecorder::closeStep()
{
    m_history.lastChange = SessionRecord::distantPast();
}

}  // namespace corvallet
