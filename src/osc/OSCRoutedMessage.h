#pragma once

#include "osc/OSCControlCommand.h"
#include "osc/OSCPacket.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

class OSCMessageView;

// A received OSC message with what its routing reads from it worked out once:
// its log text, its lower-cased address, whether it is console fader chatter
// or a note, and the remote-control command it spells. Nothing here depends on
// the hub's state, so an input reads it on its own queue and the main thread
// only acts on it. Any thread.
struct OSCRoutedMessage {
    OSCPacket packet;
    QString text;
    QString lowerAddress;
    bool faderChatter = false;
    bool noteAddress = false;
    std::optional<OSCControlCommand> command;

    explicit OSCRoutedMessage(OSCPacket message);

    // The address, a space, and the description of each argument joined by
    // single spaces ("/go " without arguments).
    static QString textOf(const OSCPacket& message);
    // Note and quick-note addresses, compared lower-cased.
    static bool isNoteAddress(const QString& lowerAddress);
    // The same of an ASCII address as received (compared ignoring case).
    static bool isNoteAddressIgnoringCase(QStringView address);
    // Console fader chatter ("FaderMaster...", "FaderCrossFade..." strings).
    static bool isFaderChatter(const QList<OSCArgument>& arguments);
    static bool isFaderChatter(const OSCMessageView& message);
};

}  // namespace corvallet
