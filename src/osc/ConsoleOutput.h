#pragma once

#include "model/CueEvent.h"
#include "osc/ConsoleType.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace corvallet {

class ConsoleCueReader;
class OutputAuditLog;

// Commands to the lighting console over OSC: Go To Cue for a recorded cue, a
// test GO, and the Eos question for a cue list's name, each to ETC Eos or
// grandMA3 and each written to the output audit trail when sent. Cue and
// list numbers pass ConsoleCommandText, so no received text reaches a
// command line. A grandMA3 sequence is found by the cue's sequence name among
// those the cue reader learned, then by its number, then from the settings.
//
// Main thread. It sends through the owner's `send`, and reads the target and
// the reader's detections at each command.
class ConsoleOutput {
public:
    // The console output settings, with the list and sequence used when a
    // cue names none.
    struct Target {
        bool enabled = false;
        QString host;
        std::uint16_t port = 0;
        ConsoleType type = ConsoleType::ma3;
        int eosCueList = 1;
        int ma3Sequence = 1;
    };
    using Send = std::function<void(const QByteArray& datagram, const QString& host, std::uint16_t port)>;

    // `gate`: whether the output safety gate lets a command through; none
    // means open.
    ConsoleOutput(const ConsoleCueReader& reader, std::function<Target()> target, std::function<bool()> gate,
                  Send send, OutputAuditLog& audit);

    // Go To Cue, to the console of the cue's family (else the target's type);
    // needs output on and the gate open. Refusals are WARN lines. Whether the
    // command went out: false when output is off, the gate closed, no host or
    // port is set, or the cue's numbers cannot be sent.
    bool goToCue(const CueEvent& cue);
    // GO for a cue number, to prove the console listens: needs output on,
    // not the gate.
    void sendTestGo(double cueNumber);
    // Asks Eos for a cue list's name: false when output is off or the gate
    // closed, so nothing was sent.
    bool askEosCueListName(int list);
    // "List 2", "Seq 4 “Main”", or nothing when nothing was detected.
    std::optional<QString> detectedListText() const;

private:
    bool isGateOpen() const;
    void sendAll(const QList<QByteArray>& datagrams, const Target& target);
    // The grandMA3 sequence for a sequence name, else a number, else the
    // target's.
    qint64 ma3Sequence(const std::optional<QString>& name, std::optional<qint64> number, const Target& target) const;

    const ConsoleCueReader& m_reader;
    std::function<Target()> m_target;
    std::function<bool()> m_gate;
    Send m_send;
    OutputAuditLog& m_audit;
};

}  // namespace corvallet
