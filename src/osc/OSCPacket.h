#pragma once

#include "osc/OSCArgument.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace corvallet {

// One OSC message and the codec every OSC user of the application shares.
// Pure functions: no state, callable on any thread.
//
// Decoding never fails loudly and never reads past its input: what cannot be
// read yields fewer messages or fewer arguments. Bundles are flattened into
// their messages (time tags ignored); bundles nested more than 8 deep yield
// nothing. The decoders copy every value out of the datagram; a receiver
// that keeps only some messages reads them in place with OSCDatagramView and
// OSCMessageView, which these are built on.
struct OSCPacket {
    using Argument = OSCArgument;

    // As received: need not begin with "/", not lower-cased.
    QString address;
    QList<OSCArgument> arguments;

    bool operator==(const OSCPacket&) const = default;

    // A datagram, message or bundle, into the messages it carries, in order.
    static QList<OSCPacket> decode(QByteArrayView datagram);
    // The bytes as one message; a bundle comes back as a message whose
    // address is "#bundle". Nothing when the address is unreadable.
    static std::optional<OSCPacket> decodeMessage(QByteArrayView bytes);

    // Reads a zero-terminated string padded to 4 bytes at `offset`; an
    // unterminated string at the end is accepted. Moves `offset` past the
    // padding (also when the bytes are not UTF-8, which yields nothing).
    static std::optional<QString> readPaddedString(QByteArrayView bytes, qsizetype& offset);
    // UTF-8 bytes, a zero byte and zero padding to a multiple of 4 bytes
    // added. Callers append to buffers whose length is a multiple of 4.
    static void appendPaddedString(const QString& text, QByteArray& buffer);

    // "/cmd" and "/gma3/cmd", each carrying `command` as one string.
    static QList<QByteArray> grandMA3CommandPackets(const QString& command);

    // The message in wire form, every argument kind included.
    QByteArray encoded() const;
    // A message with only string arguments ("," alone without arguments).
    static QByteArray encodeStringMessage(const QString& address, const QStringList& strings = {});
    // A bundle of already encoded elements (messages or bundles).
    static QByteArray encodeBundle(const QList<QByteArray>& elements, std::uint64_t timeTag = 1);

    // Bundles within bundles up to this depth (the outermost counts as 1)
    // still yield their messages.
    static constexpr int maxBundleDepth = 8;
};

}  // namespace corvallet

Q_DECLARE_TYPEINFO(corvallet::OSCPacket, Q_RELOCATABLE_TYPE);
