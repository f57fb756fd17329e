/*
 * Builds console commands as OSC datagrams, passes them to the owner's send function and then
 * records them in the audit log. Each command reads the target once, checks that output is on,
 * encodes and sends; the two that fire cues also validate their numbers first. Recorded cues and
 * name queries must pass the gate as well, while the test GO skips it. Sequence and list choices
 * depend on what the cue reader has detected by the time of the call.
 */
#include "osc/ConsoleOutput.h"

#include "log/AppLog.h"
#include "log/OutputAuditLog.h"
#include "osc/ConsoleCommandText.h"
#include "osc/ConsoleCueReader.h"
#include "osc/OSCPacket.h"

#include <utility>

namespace corvallet {

namespace {

const QString kConsoleTarget = QStringLiteral("OSC console");

QString familyName(ConsoleType type)
{
    return type == ConsoleType::eos ? QStringLiteral("ETC Eos") : QStringLiteral("GrandMA3");
}

QString endpoint(const ConsoleOutput::Target& target)
{
    return target.host + QLatin1Char(':') + QString::number(target.port);
}

void warnOutput(const QString& line)
{
    applog::warn(QStringLiteral("output"), line);
}

}  // namespace

// The reader and the audit log are held by reference and must outlive this object. The target and
// send functions are called without a test, so neither may be empty; only the gate may be.
ConsoleOutput::ConsoleOutput(const ConsoleCueReader& reader, std::function<Target()> target,
                             std::function<bool()> gate, Send send, OutputAuditLog& audit)
    : m_reader(reader), m_target(std::move(target)), m_gate(std::move(gate)), m_send(std::move(send)), m_audit(audit)
{
}

bool ConsoleOutput::isGateOpen() const
{
    return !m_gate || m_gate();
}

void ConsoleOutput::sendAll(const QList<QByteArray>& datagrams, const Target& target)
{
    for (const QByteArray& d : datagrams)
        m_send(d, target.host, target.port);
}

qint64 ConsoleOutput::ma3Sequence(const std::optional<QString>& name, std::optional<qint64> number,
                                  const Target& target) const
{
    // The name is looked up trimmed and in lower case, so " Main " and "MAIN" reach the same
    // entry. A learned name beats the number: if "main" is known as 4, a cue carrying "Main" and
    // number 7 goes to sequence 4.
    const QString key = name.value_or(QString()).trimmed().toLower();
    const auto& byName = m_reader.sequenceNumbersByName();
    if (!key.isEmpty() && byName.contains(key))
        return byName.value(key);
    if (number)
        return *number;
    return target.ma3Sequence;
}

bool ConsoleOutput::askEosCueListName(int list)
{
    // One copy of the settings serves the checks, the sending and the audit line, so they can't
    // disagree if the settings change.
    const Target target = m_target();
    if (!target.enabled || !isGateOpen())
        return false;
    sendAll({OSCPacket::encodeStringMessage(QStringLiteral("/eos/get/cuelist/") + QString::number(list))}, target);
    // The send function returns nothing, so this entry says that the query was handed over, not
    // that the console received it.
    m_audit.record(kConsoleTarget,
                   QStringLiteral("Eos query: name of cue list ") + QString::number(list) + QStringLiteral(" \u2192 ")
                       + endpoint(target),
                   true);
    return true;
}

bool ConsoleOutput::goToCue(const CueEvent& cue)
{
    const Target target = m_target();
    if (!target.enabled || !isGateOpen())
        return false;
    if (target.port == 0 || target.host.trimmed().isEmpty()) {
        warnOutput(QStringLiteral("Console command not sent: no console host or port"));
        return false;
    }
    // The number is turned into command text before any datagram is built, so a refusal leaves
    // nothing half sent.
    const auto number = ConsoleCommandText::cueNumber(cue);
    if (!number) {
        // The quoted cue text is cut to 64 units, which keeps a long received text from filling
        // the log.
        warnOutput(QStringLiteral("Console command not sent: cue number \u201c")
                   + cue.cueNumberText.value_or(QString::number(cue.cueNumber)).left(64)
                   + QStringLiteral("\u201d is not a plain cue number"));
        return false;
    }
    // The cue's source outranks the configured type: a grandMA3 cue is sent in grandMA3 syntax
    // even when the settings say Eos. Other sources follow the settings. Host and port come from
    // the target in either case.
    ConsoleType family = target.type;
    if (cue.source == CueSource::grandMA3)
        family = ConsoleType::ma3;
    else if (cue.source == CueSource::eos)
        family = ConsoleType::eos;

    QString command;
    QList<QByteArray> datagrams;
    if (family == ConsoleType::eos) {
        const qint64 list = cue.eosCueList.value_or(target.eosCueList);
        // The check follows the fallback, so a bad list from the settings is refused just like one
        // from the cue.
        if (!ConsoleCommandText::isListNumber(list)) {
            warnOutput(QStringLiteral("Console command not sent: cue list ") + QString::number(list)
                       + QStringLiteral(" is not a list number"));
            return false;
        }
        // With list 2 and number text "5" this reads "Go_To_Cue 2 / 5 Enter".
        command = QStringLiteral("Go_To_Cue ") + QString::number(list) + QStringLiteral(" / ") + *number
                  + QStringLiteral(" Enter");
        datagrams.append(OSCPacket::encodeStringMessage(QStringLiteral("/eos/newcmd"), {command}));
    } else {
        // The name, number and configured sequence are resolved before the check, so whichever one
        // wins is validated.
        const qint64 sequence = ma3Sequence(cue.ma3SequenceName, cue.ma3SequenceNumber, target);
        if (!ConsoleCommandText::isListNumber(sequence)) {
            warnOutput(QStringLiteral("Console command not sent: sequence ") + QString::number(sequence)
                       + QStringLiteral(" is not a sequence number"));
            return false;
        }
        command = QStringLiteral("Goto Sequence ") + QString::number(sequence) + QStringLiteral(" Cue ") + *number;
        // One command may become several datagrams; sendAll keeps their order.
        datagrams = OSCPacket::grandMA3CommandPackets(command);
    }
    sendAll(datagrams, target);
    m_audit.record(kConsoleTarget,
                   familyName(family) + QStringLiteral(" GOTO ") + command + QStringLiteral(" \u2192 ")
                       + endpoint(target),
                   true);
    return true;
}

void ConsoleOutput::sendTestGo(double cueNumber)
{
    // The type in the settings alone picks the syntax here, as there is no cue whose source could
    // override it.
    const Target target = m_target();
    if (!target.enabled)
        return;
    const auto number = ConsoleCommandText::cueNumber(cueNumber);
    if (!number || target.port == 0 || target.host.trimmed().isEmpty()) {
        // When both the number and the endpoint are unusable, the number is the one reported.
        warnOutput(number ? QStringLiteral("Test GO not sent: no console host or port")
                          : QStringLiteral("Test GO not sent: not a cue number"));
        return;
    }
    QString audited;
    if (target.type == ConsoleType::eos) {
        // The list the console last reported, whatever the settings prefer.
        const int list = m_reader.detectedEosCueList().value_or(target.eosCueList);
        if (!ConsoleCommandText::isListNumber(list))
            return;
        // For Eos the address carries the whole command, such as "/eos/cue/1/5/fire" for list 1
        // and cue 5, and the same string is sent and audited.
        audited = QStringLiteral("/eos/cue/") + QString::number(list) + QLatin1Char('/') + *number
                  + QStringLiteral("/fire");
        sendAll({OSCPacket::encodeStringMessage(audited)}, target);
    } else {
        // The detected name and number stand in for those of a cue, with the configured sequence
        // as the last resort.
        const qint64 sequence =
            ma3Sequence(m_reader.detectedMA3SequenceName(), m_reader.detectedMA3SequenceNumber(), target);
        if (!ConsoleCommandText::isListNumber(sequence))
            return;
        audited = QStringLiteral("Go Sequence ") + QString::number(sequence) + QStringLiteral(" Cue ") + *number;
        sendAll(OSCPacket::grandMA3CommandPackets(audited), target);
    }
    m_audit.record(kConsoleTarget,
                   familyName(target.type) + QStringLiteral(" TEST GO ") + audited + QStringLiteral(" \u2192 ")
                       + endpoint(target),
                   true);
}

std::optional<QString> ConsoleOutput::detectedListText() const
{
    // Whether output is enabled isn't checked, so the detection can be shown while output is off.
    if (m_target().type == ConsoleType::eos) {
        const auto list = m_reader.detectedEosCueList();
        if (!list)
            return std::nullopt;
        return QStringLiteral("List ") + QString::number(*list);
    }
    const auto name = m_reader.detectedMA3SequenceName();
    const auto number = m_reader.detectedMA3SequenceNumber();
    if (!number && !name)
        return std::nullopt;
    // The number shown passes through the same lookup as the test GO, so both name the same
    // sequence. If only a name was detected and it isn't in the reader's map, the configured
    // sequence is shown beside it.
    const qint64 sequence = ma3Sequence(name, number, m_target());
    if (name && !name->isEmpty())
        return QStringLiteral("Seq ") + QString::number(sequence) + QStringLiteral(" \u201c") + *name
               + QStringLiteral("\u201d");
    return QStringLiteral("Seq ") + QString::number(sequence);
}

}  // namespace corvallet
