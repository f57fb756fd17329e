// The QLab link's choice of workspace, its connect with the passcode, and the
// access rights QLab grants.
#include "links/QLabManager.h"
#include "links/QLabReplyJson.h"

#include "foundation/Timer.h"
#include "osc/OSCMessageView.h"
#include "osc/OSCMessageBuilders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace corvallet {

namespace {

// Spreads one access word into the rights it brings, so "edit" also gives view, but not control.
// The word must be trimmed and in lower case. An unknown word gives an empty set, which
// parseAccessLevel takes as the sign to split the text.
std::set<QString> qlabRightsOfWord(const QString& word)
{
    if (word == QLatin1String("full"))
        return {QStringLiteral("view"), QStringLiteral("edit"), QStringLiteral("control"), QStringLiteral("full")};
    if (word == QLatin1String("control"))
        return {QStringLiteral("view"), QStringLiteral("control")};
    if (word == QLatin1String("go"))
        return {QStringLiteral("view"), QStringLiteral("control"), QStringLiteral("go")};
    if (word == QLatin1String("edit"))
        return {QStringLiteral("view"), QStringLiteral("edit")};
    if (word == QLatin1String("view"))
        return {QStringLiteral("view")};
    return {};
}

// The sets built by qlabRightsOfWord hold "view" whenever they are not empty, so for them this
// tells a grant from none.
bool qlabRightsCanView(const std::set<QString>& rights)
{
    for (const char* word : {"view", "edit", "full", "control", "go"}) {
        if (rights.count(QString::fromLatin1(word)))
            return true;
    }
    return false;
}

bool qlabRightsCanEdit(const std::set<QString>& rights)
{
    return rights.count(QStringLiteral("edit")) || rights.count(QStringLiteral("full"));
}

bool qlabRightsCanControl(const std::set<QString>& rights)
{
    return rights.count(QStringLiteral("control")) || rights.count(QStringLiteral("go")) || rights.count(QStringLiteral("full"));
}
}  // namespace

// Looks for the preferred name in its exact spelling first, then ignoring case: with "show" and
// "Show" offered, a preference for "Show" gives 1, not 0. No preference or no match falls back to
// the first workspace; only an empty list gives no index.
std::optional<int> QLabManager::chooseWorkspaceIndex(const QStringList& names, const QString& preferred)
{
    if (names.isEmpty())
        return std::nullopt;
    const QString wanted = preferred.trimmed();
    if (wanted.isEmpty())
        return 0;
    for (int i = 0; i < names.size(); ++i) {
        if (names[i] == wanted)
            return i;
    }
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return 0;
}

// Turns the access text of a connect reply into rights. "ok:view|control" loses its first three
// characters, matches no single word, is split at the bar and gives view and control. Unknown
// pieces add nothing, so the set can end up empty, which handleConnectReply treats as a refusal.
std::set<QString> QLabManager::parseAccessLevel(const QString& text)
{
    QString level = text.trimmed().toLower();
    if (level.startsWith(QLatin1String("ok:")))
        level = level.mid(3);
    const std::set<QString> whole = qlabRightsOfWord(level);
    if (!whole.empty())
        return whole;
    static const QRegularExpression separators(QStringLiteral("[|,/ ]"));
    std::set<QString> rights;
    for (const QString& piece : level.split(separators, Qt::SkipEmptyParts)) {
        const std::set<QString> more = qlabRightsOfWord(piece);
        rights.insert(more.begin(), more.end());
    }
    return rights;
}

QString QLabManager::summarizeAccess(const std::set<QString>& rights)
{
    return qlabRightsCanControl(rights) ? QStringLiteral("view + control") : QStringLiteral("view only");
}

// Second step of the handshake: the answer to "/workspaces" settles the workspace, and the connect
// request sent from here is answered in handleConnectReply. A reply without a usable list clears
// the workspace chosen before.
void QLabManager::handleWorkspacesReply(const OSCMessageView& reply)
{
    QStringList ids;
    bool usable = false;
    if (const auto object = qlabReplyObject(reply)) {
        const QJsonValue data = object->value(QStringLiteral("data"));
        if (data.isArray()) {
            const QJsonArray list = data.toArray();
            // One entry that is not an object rejects the whole list, while an empty list passes
            // and then yields no choice. After a rejection m_offeredWorkspaces keeps its earlier
            // names.
            usable = std::all_of(list.begin(), list.end(), [](const QJsonValue& entry) { return entry.isObject(); });
            if (usable) {
                QStringList names;
                for (const QJsonValue& entry : list) {
                    const QJsonObject workspace = entry.toObject();
                    const QJsonValue id = workspace.value(QStringLiteral("uniqueID"));
                    // A missing ID adds an empty string rather than nothing, so ids and names stay
                    // in step and one index serves both.
                    ids << (id.isString() ? id.toString() : QString());
                    const QJsonValue display = workspace.value(QStringLiteral("displayName"));
                    const QJsonValue name = workspace.value(QStringLiteral("name"));
                    names << (display.isString() ? display.toString() : name.isString() ? name.toString() : QString());
                }
                m_offeredWorkspaces = names;
                changedState();
            }
        }
    }
    std::optional<int> chosen;
    if (usable)
        chosen = chooseWorkspaceIndex(m_offeredWorkspaces, m_preferredWorkspace);
    if (chosen) {
        const QString& name = m_offeredWorkspaces[*chosen];
        QStringList quoted;
        for (const QString& offered : std::as_const(m_offeredWorkspaces))
            quoted << QLatin1Char('\'') + offered + QLatin1Char('\'');
        QString reason;
        if (m_preferredWorkspace.isEmpty())
            reason = QStringLiteral("first, no preference");
        else if (name.compare(m_preferredWorkspace, Qt::CaseInsensitive) == 0)
            reason = QStringLiteral("preferred");
        else
            reason = QStringLiteral("first, preferred '") + m_preferredWorkspace + QStringLiteral("' not open");
        logLine(QStringLiteral("INFO"), QStringLiteral("Workspaces offered: ") + quoted.join(QStringLiteral(", ")) + QStringLiteral("; chose '")
                                            + name + QStringLiteral("' (") + reason + QLatin1Char(')'));
    }
    m_workspaceID = chosen ? ids[*chosen] : QString();
    m_workspaceName = chosen ? m_offeredWorkspaces[*chosen] : QString();
    // The ID goes into every address this link sends: one that QLab would
    // read as a pattern is not followed.
    if (!m_workspaceID.isEmpty() && !isSafeOSCAddressPart(m_workspaceID)) {
        logLine(QStringLiteral("WARN"), QStringLiteral("Workspace ID \"") + m_workspaceID + QStringLiteral("\" is not a plain OSC address part"));
        m_workspaceID.clear();
    }
    // The ID is empty here if there was no choice, if the chosen entry had no ID, or if the ID was
    // refused above; all three end in the else branch.
    if (!m_workspaceID.isEmpty()) {
        // A reply can arrive while no attempt is counted; the log then says 1 rather than 0.
        const int attempts = std::max(1, m_handshakeAttempts);
        logLine(QStringLiteral("INFO"), QStringLiteral("Workspace reply after ") + QString::number(attempts) + QStringLiteral(" attempt(s): ")
                                            + (m_workspaceName.isEmpty() ? m_workspaceID : m_workspaceName));
        const QString address = QStringLiteral("/workspace/") + m_workspaceID + QStringLiteral("/connect");
        // Without a passcode the message carries no argument at all, not an empty string.
        send(m_passcode.isEmpty() ? oscAddressMessage(address) : oscStringMessage(address, m_passcode));
        m_statusMessage = QStringLiteral("Authenticating…");
    } else {
        logLine(QStringLiteral("WARN"), QStringLiteral("QLab replied but no workspace was found, is a workspace open?"), true);
        m_statusMessage = QStringLiteral("No workspace found");
    }
    changedState();
}

// Reads two shapes of answer: JSON with a string status, whose data is either the access text or
// an object with a mode, and bare text, taken whole as the status. A first argument that is
// missing or not a string changes nothing. Each refusal sets m_authFailed, which stops the
// handshake retries and makes routeReply ignore cue traffic.
void QLabManager::handleConnectReply(const OSCMessageView& reply)
{
    std::optional<QString> first;
    for (const OSCArgumentView& argument : reply.arguments()) {
        if (argument.kind() != OSCArgument::Kind::string)
            return;
        first = argument.stringText();
        break;
    }
    if (!first)
        return;
    const QString& text = *first;
    QString status;
    QString mode;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject object = document.isObject() ? document.object() : QJsonObject();
    if (document.isObject() && object.value(QStringLiteral("status")).isString()) {
        status = object.value(QStringLiteral("status")).toString().trimmed().toLower();
        const QJsonValue data = object.value(QStringLiteral("data"));
        if (data.isString())
            mode = data.toString().trimmed().toLower();
        else if (data.isObject() && data.toObject().value(QStringLiteral("mode")).isString())
            mode = data.toObject().value(QStringLiteral("mode")).toString().trimmed().toLower();
    } else {
        status = text.trimmed().toLower();
    }
    if (status.isEmpty())
        return;
    // Tested before "ok", because a status of "ok" with the mode "badpass" is a refusal too; read
    // as rights, that mode would give the message about OSC access instead.
    if (status == QLatin1String("denied") || mode == QLatin1String("badpass") || mode == QLatin1String("denied")) {
        disconnectLink();
        // Set after disconnectLink, so the flag and the message hold whatever that call resets.
        m_authFailed = true;
        m_statusMessage = QStringLiteral("Incorrect Passcode");
        changedState();
        return;
    }
    if (status == QLatin1String("ok")) {
        // A bare "ok" names no rights and is read as view. A mode with no known word gives an
        // empty set and goes on to the refusal below.
        const std::set<QString> rights = parseAccessLevel(mode.isEmpty() ? QStringLiteral("view") : mode);
        if (qlabRightsCanView(rights)) {
            didConnect(rights);
            return;
        }
        disconnectLink();
        m_authFailed = true;
        m_statusMessage = QStringLiteral("QLab denied access, allow OSC in QLab → Workspace Settings → Network");
        logLine(QStringLiteral("WARN"),
                QStringLiteral("Connect returned mode \"") + mode + QStringLiteral("\" with no rights, workspace has not granted OSC access"), true);
        changedState();
        return;
    }
    disconnectLink();
    m_authFailed = true;
    m_statusMessage = QStringLiteral("Auth error: ") + (mode.isEmpty() ? status : mode);
    changedState();
}

// Last step of the handshake. It can run again if QLab answers more than one attempt;
// startPollTimer replaces its timer, so polling is not doubled.
void QLabManager::didConnect(const std::set<QString>& rights)
{
    m_isConnected = true;
    m_authFailed = false;
    m_handshakeTimer.reset();
    const QString summary = summarizeAccess(rights);
    logLine(QStringLiteral("INFO"), QStringLiteral("Connected to ") + (m_workspaceName.isEmpty() ? QStringLiteral("workspace") : m_workspaceName)
                                        + QStringLiteral(", ") + summary);
    m_canView = qlabRightsCanView(rights);
    m_canEdit = qlabRightsCanEdit(rights);
    m_canControl = qlabRightsCanControl(rights);
    m_accessSummary = summary;
    m_statusMessage = m_workspaceName.isEmpty() ? QStringLiteral("Connected · ") + summary
                                                : QStringLiteral("Connected · ") + m_workspaceName + QStringLiteral(" · ") + summary;
    changedState();
    subscribeToEvents();
    startPollTimer();
    // Asks at once for cues that are already running, since pollTick first requests the list on
    // its fifth tick.
    if (!m_workspaceID.isEmpty())
        sendAddress(QStringLiteral("/workspace/") + m_workspaceID + QStringLiteral("/runningOrPausedCues"));
}

}  // namespace corvallet
