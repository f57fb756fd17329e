// Console output of OSCManager: Go To Cue and test GO to ETC Eos and
// grandMA3, behind console output being on and the output safety gate, with
// one audit entry per command sent. Main thread; the datagrams leave from
// the cue queue.

#include "osc/OSCManager.h"

#include "osc/ConsoleCommandText.h"
#include "log/AppLog.h"
#include "log/OutputAuditLog.h"

namespace corvallet {

namespace {

const QString kTarget = QStringLiteral("OSC console");

// Two-way choice: any type other than eos is labelled GrandMA3, so a further ConsoleType needs its
// own case here or its audit entries carry the wrong name.
QString familyName(ConsoleType type)
{
    return type == ConsoleType::eos ? QStringLiteral("ETC Eos") : QStringLiteral("GrandMA3");
}

}  // namespace

// Returns false when output is off or the gate refuses, and nothing is sent or audited then. True
// means only that the query was handed to sendDatagram, not that the console answered.
bool OSCManager::askEosCueListName(int list)
{
    if (!m_consoleOutEnabled)
        return false;
    // The gate is consulted only when one is set; with none installed, the enabled flag alone
    // decides.
    if (canSendConsoleCommands && !canSendConsoleCommands())
        return false;
    sendDatagram(OSCPacket::encodeStringMessage(QStringLiteral("/eos/get/cuelist/") + QString::number(list)),
                 m_consoleOutHost, m_consoleOutPort);
    m_audit->record(kTarget, QStringLiteral("Eos query: name of cue list ") + QString::number(list)
                                 + QStringLiteral(" \u2192 ") + m_consoleOutHost + QLatin1Char(':')
                                 + QString::number(m_consoleOutPort),
                    true);
    return true;
}

// Sends in list order, since a command may span several datagrams. It checks nothing itself, so
// callers must settle the enabled flag, host and port first.
void OSCManager::sendConsoleMessages(const QList<QByteArray>& datagrams)
{
    for (const QByteArray& d : datagrams)
        sendDatagram(d, m_consoleOutHost, m_consoleOutPort);
}

// Every check comes before the send, so a rejected cue leaves neither a datagram nor an audit
// entry.
void OSCManager::goToCue(const CueEvent& cue)
{
    if (!m_consoleOutEnabled)
        return;
    if (canSendConsoleCommands && !canSendConsoleCommands())
        return;
    if (m_consoleOutPort == 0 || m_consoleOutHost.trimmed().isEmpty()) {
        applog::warn(QStringLiteral("output"), QStringLiteral("Console command not sent: no console host or port"));
        return;
    }
    const auto number = ConsoleCommandText::cueNumber(cue);
    if (!number) {
        // The warning prefers the cue's original text over its numeric value and cuts it to 64
        // characters, so a long incoming string can't flood the log.
        applog::warn(QStringLiteral("output"),
                     QStringLiteral("Console command not sent: cue number \u201c")
                         + cue.cueNumberText.value_or(QString::number(cue.cueNumber)).left(64)
                         + QStringLiteral("\u201d is not a plain cue number"));
        return;
    }
    // The configured type is only the fallback: a cue from grandMA3 or Eos gets its own family's
    // syntax. Host and port stay the configured ones either way.
    ConsoleType family = m_consoleOutType;
    if (cue.source == CueSource::grandMA3)
        family = ConsoleType::ma3;
    else if (cue.source == CueSource::eos)
        family = ConsoleType::eos;

    QString command;
    QList<QByteArray> datagrams;
    if (family == ConsoleType::eos) {
        // The cue's own list wins over the effective one. With list 2 and number 10.5 the command
        // becomes "Go_To_Cue 2 / 10.5 Enter".
        const qint64 list = cue.eosCueList.value_or(effectiveEosCueList());
        if (!ConsoleCommandText::isListNumber(list)) {
            applog::warn(QStringLiteral("output"), QStringLiteral("Console command not sent: cue list ")
                                                       + QString::number(list) + QStringLiteral(" is not a list number"));
            return;
        }
        command = QStringLiteral("Go_To_Cue ") + QString::number(list) + QStringLiteral(" / ") + *number
                  + QStringLiteral(" Enter");
        datagrams.append(OSCPacket::encodeStringMessage(QStringLiteral("/eos/newcmd"), {command}));
    } else {
        // The sequence is chosen in order: a known name, then the cue's own number, then the
        // effective sequence. If the name maps to 12 and the cue also carries 5, 12 is used.
        qint64 sequence = effectiveMA3Sequence();
        // Trimmed and lowercased to match the map's keys, so " Main " is looked up as "main".
        const QString name = cue.ma3SequenceName.value_or(QString()).trimmed().toLower();
        // The contains test matters because value() gives a default for an absent key, which would
        // hide the fallbacks below.
        if (!name.isEmpty() && ma3SequenceNumbersByName().contains(name))
            sequence = ma3SequenceNumbersByName().value(name);
        else if (cue.ma3SequenceNumber)
            sequence = *cue.ma3SequenceNumber;
        if (!ConsoleCommandText::isListNumber(sequence)) {
            applog::warn(QStringLiteral("output"), QStringLiteral("Console command not sent: sequence ")
                                                       + QString::number(sequence)
                                                       + QStringLiteral(" is not a sequence number"));
            return;
        }
        command = QStringLiteral("Goto Sequence ") + QString::number(sequence) + QStringLiteral(" Cue ") + *number;
        datagrams = OSCPacket::grandMA3CommandPackets(command);
    }
    sendConsoleMessages(datagrams);
    // One entry covers the whole command, however many datagrams carried it.
    m_audit->record(kTarget, familyName(family) + QStringLiteral(" GOTO ") + command + QStringLiteral(" \u2192 ")
                                 + m_consoleOutHost + QLatin1Char(':') + QString::number(m_consoleOutPort),
                    true);
}

void OSCManager::sendTestGo(double cueNumber)
{
    if (!m_consoleOutEnabled)
        return;
    const auto number = ConsoleCommandText::cueNumber(cueNumber);
    if (!number || m_consoleOutPort == 0 || m_consoleOutHost.trimmed().isEmpty()) {
        // When the number and the host or port are both bad, the number is the one reported.
        applog::warn(QStringLiteral("output"), number ? QStringLiteral("Test GO not sent: no console host or port")
                                                      : QStringLiteral("Test GO not sent: not a cue number"));
        return;
    }
    QString audited;
    if (m_consoleOutType == ConsoleType::eos) {
        // There is no cue event here, so the list detected from the console takes the place of the
        // cue's own list.
        const int list = detectedEosCueList().value_or(effectiveEosCueList());
        if (!ConsoleCommandText::isListNumber(list))
            return;
        // The whole command sits in the OSC address, with no argument: list 1 and cue 5 give
        // /eos/cue/1/5/fire. The same string is reused for the audit entry.
        audited = QStringLiteral("/eos/cue/") + QString::number(list) + QLatin1Char('/') + *number
                  + QStringLiteral("/fire");
        sendConsoleMessages({OSCPacket::encodeStringMessage(audited)});
    } else {
        // Same precedence as in goToCue, but fed from the detected name and number.
        qint64 sequence = effectiveMA3Sequence();
        const QString name = detectedMA3SequenceName().value_or(QString()).trimmed().toLower();
        if (!name.isEmpty() && ma3SequenceNumbersByName().contains(name))
            sequence = ma3SequenceNumbersByName().value(name);
        else if (detectedMA3SequenceNumber())
            sequence = *detectedMA3SequenceNumber();
        if (!ConsoleCommandText::isListNumber(sequence))
            return;
        audited = QStringLiteral("Go Sequence ") + QString::number(sequence) + QStringLiteral(" Cue ") + *number;
        sendConsoleMessages(OSCPacket::grandMA3CommandPackets(audited));
    }
    m_audit->record(kTarget, familyName(m_consoleOutType) + QStringLiteral(" TEST GO ") + audited
                                 + QStringLiteral(" \u2192 ") + m_consoleOutHost + QLatin1Char(':')
                                 + QString::number(m_consoleOutPort),
                    true);
}

// Gives display text for what was detected, or nullopt when nothing was, so a configured default
// alone is never shown as detected.
std::optional<QString> OSCManager::detectedListText() const
{
    if (m_consoleOutType == ConsoleType::eos) {
        if (!detectedEosCueList())
            return std::nullopt;
        return QStringLiteral("List ") + QString::number(*detectedEosCueList());
    }
    // The name keeps its original spelling for display; only the lookup key is normalised.
    const QString name = detectedMA3SequenceName().value_or(QString());
    if (!detectedMA3SequenceNumber() && !detectedMA3SequenceName())
        return std::nullopt;
    const QString key = name.trimmed().toLower();
    // A name without a known number still yields text, using the effective sequence: "Main" with
    // no mapping, no detected number and an effective sequence of 1 shows as Seq 1 “Main”.
    const int sequence = ma3SequenceNumbersByName().contains(key) ? ma3SequenceNumbersByName().value(key)
                         : detectedMA3SequenceNumber()                ? *detectedMA3SequenceNumber()
                                                                      : effectiveMA3Sequence();
    if (!name.isEmpty())
        return QStringLiteral("Seq ") + QString::number(sequence) + QStringLiteral(" \u201c") + name
               + QStringLiteral("\u201d");
    return QStringLiteral("Seq ") + QString::number(sequence);
}

}  // namespace corvallet
