#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace corvallet {

// The few outgoing message shapes the show-control links send, in OSC 1.0
// wire form on the shared codec: one message per datagram, address and type
// tags zero-padded to four bytes, arguments big-endian.

// "<address>" with no argument (type tags ",").
QByteArray oscAddressMessage(const QString& address);
// "<address>" with one 32-bit integer (",i").
QByteArray oscIntMessage(const QString& address, std::int32_t value);
// "<address>" with one string (",s").
QByteArray oscStringMessage(const QString& address, const QString& value);

// Whether `part` can stand as one part of an OSC address a peer dispatches
// on: not empty, and free of "/" (which would split it) and of the pattern
// characters * ? [ ] { } (which a receiver expands, so one cue number could
// start many cues), of space, "#" and "," (which OSC keeps out of addresses)
// and of the zero byte. OSC has no escaping: a part that fails this is never
// sent.
bool isSafeOSCAddressPart(const QString& part);

}  // namespace corvallet
