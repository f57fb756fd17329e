/*
 * Turns arguments that point into a datagram into values with storage of their own. toOwned()
 * picks the factory by kind, and description() borrows the owned value's text form except for
 * strings.
 */
#include "osc/OSCArgumentView.h"

namespace corvallet {

QString OSCArgumentView::stringText() const
{
    // The length comes from the view, so no terminating zero is needed, and fromUtf8 makes a copy
    // that may outlive the datagram.
    return m_kind == Kind::string ? QString::fromUtf8(m_bytes.data(), qsizetype(m_bytes.size())) : QString();
}

OSCArgument OSCArgumentView::toOwned() const
{
    switch (m_kind) {
    case Kind::int32:
        return OSCArgument::int32(intValue());
    case Kind::float32:
        return OSCArgument::float32(floatValue());
    case Kind::string:
        return OSCArgument::string(stringText());
    case Kind::blob:
        // This QByteArray constructor copies the bytes, unlike fromRawData.
        return OSCArgument::blob(QByteArray(m_bytes.data(), qsizetype(m_bytes.size())));
    case Kind::boolean:
        return OSCArgument::boolean(boolValue());
    case Kind::none:
        return OSCArgument::none();
    case Kind::int64:
        return OSCArgument::int64(int64Value());
    case Kind::float64:
        return OSCArgument::float64(doubleValue());
    case Kind::character:
        return OSCArgument::character(characterValue());
    case Kind::midi:
        return OSCArgument::midi(midiValue());
    case Kind::impulse:
        return OSCArgument::impulse();
    }
    return OSCArgument::none();
}

QString OSCArgumentView::description() const
{
    // A string is its own text form; the other kinds are small to copy.
    return m_kind == Kind::string ? stringText() : toOwned().description();
}

}  // namespace corvallet
