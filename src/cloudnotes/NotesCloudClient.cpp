#include "cloudnotes/NotesCloudClient.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/UserDefaults.h"
#include "model/CrewLabels.h"
#include "shared-client/RealtimeHub.h"

#include <cmath>

namespace corvallet {

namespace {

// Trimmed of white space and line ends, in lower case.
QString notesCloudFoldedName(const QString& name)
{
    return name.trimmed().toLower();
}

}  // namespace

NotesCloudClient::NotesCloudClient(UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_realtimeHub(std::make_unique<CorvalletKit::RealtimeHub>())
{
}

NotesCloudClient::~NotesCloudClient() = default;

void NotesCloudClient::configure(AppState* appState, CueManager* cueManager)
{
    m_appState = appState;
    m_cueManager = cueManager;
}

bool NotesCloudClient::enqueueIncomingNoteToast(const IncomingNoteToast& toast)
{
    if (m_toastedNoteIDs.contains(toast.id))
        return false;
    m_toastedNoteIDs.insert(toast.id);
    m_incomingNoteToasts.append(toast);
    while (m_incomingNoteToasts.size() > kMaxIncomingNoteToasts)
        m_incomingNoteToasts.removeFirst();
    emit incomingNoteToastsChanged();
    return true;
}

void NotesCloudClient::clearIncomingNoteToasts()
{
    if (m_incomingNoteToasts.isEmpty())
        return;
    m_incomingNoteToasts.clear();
    emit incomingNoteToastsChanged();
}

bool NotesCloudClient::shouldToastIncomingNote(const QUuid& noteID, bool isMarker, const QString& author) const
{
    const bool createdHere = m_cueManager && m_cueManager->notesCreatedOnThisMac.contains(noteID);
    if (isMarker || createdHere)
        return false;
    const QString folded = notesCloudFoldedName(author);
    if (folded.isEmpty())
        return true;
    QList<std::optional<QString>> ownNames{m_defaults.stringValue(QString::fromLatin1(kAuthorNameKey))};
    if (accountNames) {
        const auto [userName, userEmail] = accountNames();
        ownNames << userName << userEmail;
    }
    for (const std::optional<QString>& own : ownNames)
        if (own && notesCloudFoldedName(*own) == folded)
            return false;
    return true;
}

bool NotesCloudClient::offerIncomingNoteToast(const ArrivedNote& note, const QDateTime& now)
{
    if (!m_appState || m_appState->modeState() != AppMode::live)
        return false;
    const double nowEpoch = double(now.toMSecsSinceEpoch()) / 1000.0;
    if (!(std::abs(note.wallClockEpoch - nowEpoch) < 120.0))
        return false;
    if (!shouldToastIncomingNote(note.id, note.isMarker, note.author.value_or(QString())))
        return false;
    QString author = formatAuthorAndRole(note.author, note.role);
    if (author.isEmpty())
        author = QStringLiteral("Someone");
    return enqueueIncomingNoteToast({note.id, author, note.category, note.videoTimestamp, note.text});
}

void NotesCloudClient::recordingStarted(const QDateTime& start)
{
    const double epoch = double(start.toMSecsSinceEpoch()) / 1000.0;
    m_recordingStartedAtEpoch = epoch;
    m_lastRecordingStartedAtEpoch = epoch;
}

void NotesCloudClient::recordingStopped()
{
    m_recordingStartedAtEpoch.reset();
}

}  // namespace corvallet
