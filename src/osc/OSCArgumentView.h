#pragma once

#include "osc/OSCArgument.h"

#include <QByteArrayView>
#include <QString>

#include <bit>
#include <cstdint>
#include <string_view>

namespace corvallet {

// One argument of a received message as it stands in the datagram: numbers
// already read, text and blob bytes left where they are. Valid only while
// the datagram's bytes are; toOwned() makes the value that outlives them.
// The readers answer as OSCArgument's do (the zero value for another kind).
class OSCArgumentView {
public:
    using Kind = OSCArgument::Kind;

    OSCArgumentView() = default;

    Kind kind() const { return m_kind; }

    std::int32_t intValue() const { return m_kind == Kind::int32 ? std::int32_t(std::uint32_t(m_raw)) : 0; }
    float floatValue() const { return m_kind == Kind::float32 ? std::bit_cast<float>(std::uint32_t(m_raw)) : 0.0f; }
    // Checked UTF-8, without the terminating zero.
    std::string_view stringValue() const { return m_kind == Kind::string ? m_bytes : std::string_view(); }
    // The string as text of its own (empty for another kind).
    QString stringText() const;
    QByteArrayView blobValue() const
    {
        return m_kind == Kind::blob ? QByteArrayView(m_bytes.data(), qsizetype(m_bytes.size())) : QByteArrayView();
    }
    bool boolValue() const { return m_kind == Kind::boolean && m_raw != 0; }
    std::int64_t int64Value() const { return m_kind == Kind::int64 ? std::int64_t(m_raw) : 0; }
    double doubleValue() const { return m_kind == Kind::float64 ? std::bit_cast<double>(m_raw) : 0.0; }
    char32_t characterValue() const { return m_kind == Kind::character ? char32_t(m_raw) : 0; }
    std::uint32_t midiValue() const { return m_kind == Kind::midi ? std::uint32_t(m_raw) : 0; }

    // The value with its own copy of any text or blob.
    OSCArgument toOwned() const;
    // The same into `into`, a default argument made where it is kept.
    void ownInto(OSCArgument& into) const;
    // The text form OSCArgument::description gives the value.
    QString description() const;

private:
    friend class OSCMessageView;

    OSCArgumentView(Kind kind, std::uint64_t raw, std::string_view bytes = {})
        : m_kind(kind), m_raw(raw), m_bytes(bytes)
    {
    }

    Kind m_kind = Kind::none;
    std::uint64_t m_raw = 0;  // the wire bits of numbers; 1/0 for booleans
    std::string_view m_bytes;  // text or blob, inside the datagram
};

inline void OSCArgumentView::ownInto(OSCArgument& into) const
{
    // `into` is a default argument: it has no payload yet.
    switch (m_kind) {
    case Kind::string:
        into.setText(stringText());
        return;
    case Kind::blob:
        into.setBytes(QByteArray(m_bytes.data(), qsizetype(m_bytes.size())));
        return;
    case Kind::float32:
        into.m_real = floatValue();
        break;
    case Kind::float64:
        into.m_real = doubleValue();
        break;
    case Kind::int32:
        into.m_integer = intValue();
        break;
    case Kind::int64:
        into.m_integer = int64Value();
        break;
    case Kind::boolean:
    case Kind::character:
    case Kind::midi:
        // Already the value: 1/0, a checked code point, the packed bytes.
        into.m_integer = std::int64_t(m_raw);
        break;
    case Kind::none:
    case Kind::impulse:
        break;
    }
    into.m_kind = m_kind;
}

}  // namespace corvallet
