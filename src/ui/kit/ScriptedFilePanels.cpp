/*
 * Answers open and save panels from two separate queues, recording the options of each panel. The
 * begin methods get their result through the run methods, so both ways share the same queue and
 * record.
 */
#include "ScriptedFilePanels.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace corvallet {

FilePanels::OpenResult ScriptedFilePanels::runOpenPanel(const OpenOptions& options, QWidget*)
{
    m_openShown.append(options);
    OpenResult r;
    if (!m_open.empty()) {
        r.swap(m_open.front());
        m_open.pop_front();
    }
    return r;
}

FilePanels::SaveResult ScriptedFilePanels::runSavePanel(const SaveOptions& options, QWidget*)
{
    m_saveShown.append(options);
    SaveResult r;
    if (!m_save.empty()) {
        r.swap(m_save.front());
        m_save.pop_front();
    }
    // A cancelled panel has no path to extend; a chosen one goes through the allowed extensions.
    if (r)
        r = withRequiredExtension(*r, options.allowedExtensions);
    return r;
}

void ScriptedFilePanels::beginOpenPanel(const OpenOptions& options, QWidget* window, std::function<void(const OpenResult&)> done)
{
    // The answer leaves the queue at once and only its delivery waits for the event loop, so
    // panels opened in a row keep their order.
    const OpenResult r = runOpenPanel(options, window);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [done = std::move(done), r] { if (done) done(r); }, Qt::QueuedConnection);
}

void ScriptedFilePanels::beginSavePanel(const SaveOptions& options, QWidget* window, std::function<void(const SaveResult&)> done)
{
    const SaveResult r = runSavePanel(options, window);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [done = std::move(done), r] { if (done) done(r); }, Qt::QueuedConnection);
}

}  // namespace corvallet
