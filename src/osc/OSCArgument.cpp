/*
 * Implements a tagged value whose kind decides which union member is alive. The factories start
 * from an empty argument and set kind and value together; the text and blob members are built by
 * setText() and setBytes() and must be destroyed by hand before the kind changes. Copying and
 * assigning go through copyFrom() and moveFrom(), which expect a target without a payload. The
 * typed readers answer only for their exact kind, while numberValue() and integerValue() convert
 * between kinds.
 */
#include "osc/OSCArgument.h"

#include "foundation/NumberText.h"

#include <cmath>
#include <cstring>

namespace corvallet {

// stringValue() and blobValue() return references, so their answer for other kinds must be an
// object that outlives the call.
const QString OSCArgument::noText;
const QByteArray OSCArgument::noBytes;

// The kind starts as none through its member initializer, which gives copyFrom() the payload-free
// target it needs.
OSCArgument::OSCArgument(const OSCArgument& other) : m_integer(0)
{
    copyFrom(other);
}

OSCArgument::OSCArgument(OSCArgument&& other) noexcept : m_integer(0)
{
    moveFrom(other);
}

OSCArgument& OSCArgument::operator=(const OSCArgument& other)
{
    if (this != &other) {
        // The copy is made first: copying a text or blob only shares it.
        OSCArgument copy(other);
        // destroyPayload() reads the kind, so it has to run before the reset. With the kind at
        // none, the old payload cannot be destroyed a second time.
        destroyPayload();
        m_kind = Kind::none;
        moveFrom(copy);
    }
    return *this;
}

OSCArgument& OSCArgument::operator=(OSCArgument&& other) noexcept
{
    // Without this test a self-move would destroy the very payload it is about to take.
    if (this != &other) {
        destroyPayload();
        m_kind = Kind::none;
        moveFrom(other);
    }
    return *this;
}

// Into an argument without a payload.
void OSCArgument::copyFrom(const OSCArgument& other)
{
    // Carries the eight bytes shared by m_integer and m_real, so floats come across here as well.
    m_integer = other.m_integer;
    if (other.m_kind == Kind::string)
        setText(QString(other.m_text));
    else if (other.m_kind == Kind::blob)
        setBytes(QByteArray(other.m_bytes));
    else
        m_kind = other.m_kind;
}

// Into an argument without a payload; `other` is left a payload-free none.
void OSCArgument::moveFrom(OSCArgument& other) noexcept
{
    m_integer = other.m_integer;
    if (other.m_kind == Kind::string)
        setText(std::move(other.m_text));
    else if (other.m_kind == Kind::blob)
        setBytes(std::move(other.m_bytes));
    else
        m_kind = other.m_kind;
    // A moved-from QString or QByteArray is still a live object and needs its destructor, so this
    // comes before the kind becomes none.
    other.destroyPayload();
    other.m_kind = Kind::none;
    other.m_integer = 0;
}

OSCArgument OSCArgument::int32(std::int32_t value)
{
    OSCArgument a;
    a.m_kind = Kind::int32;
    a.m_integer = value;
    return a;
}

// Widening to double is exact for finite values, so floatValue() gives the same number back.
OSCArgument OSCArgument::float32(float value)
{
    OSCArgument a;
    a.m_kind = Kind::float32;
    a.m_real = value;
    return a;
}

OSCArgument OSCArgument::string(QString value)
{
    OSCArgument a;
    a.setText(std::move(value));
    return a;
}

OSCArgument OSCArgument::blob(QByteArray value)
{
    OSCArgument a;
    a.setBytes(std::move(value));
    return a;
}

OSCArgument OSCArgument::boolean(bool value)
{
    OSCArgument a;
    a.m_kind = Kind::boolean;
    a.m_integer = value ? 1 : 0;
    return a;
}

OSCArgument OSCArgument::none()
{
    return OSCArgument();
}

OSCArgument OSCArgument::int64(std::int64_t value)
{
    OSCArgument a;
    a.m_kind = Kind::int64;
    a.m_integer = value;
    return a;
}

OSCArgument OSCArgument::float64(double value)
{
    OSCArgument a;
    a.m_kind = Kind::float64;
    a.m_real = value;
    return a;
}

OSCArgument OSCArgument::character(char32_t value)
{
    OSCArgument a;
    a.m_kind = Kind::character;
    a.m_integer = value;
    return a;
}

OSCArgument OSCArgument::midi(std::uint32_t packed)
{
    OSCArgument a;
    a.m_kind = Kind::midi;
    a.m_integer = packed;
    return a;
}

// m_integer stays 0, so two impulses compare equal.
OSCArgument OSCArgument::impulse()
{
    OSCArgument a;
    a.m_kind = Kind::impulse;
    return a;
}

// No conversion between kinds: an int64 argument answers 0 here, and integerValue() is the reader
// that accepts both.
std::int32_t OSCArgument::intValue() const
{
    return m_kind == Kind::int32 ? static_cast<std::int32_t>(m_integer) : 0;
}

float OSCArgument::floatValue() const
{
    return m_kind == Kind::float32 ? static_cast<float>(m_real) : 0.0f;
}

bool OSCArgument::boolValue() const
{
    return m_kind == Kind::boolean && m_integer != 0;
}

std::int64_t OSCArgument::int64Value() const
{
    return m_kind == Kind::int64 ? m_integer : 0;
}

double OSCArgument::doubleValue() const
{
    return m_kind == Kind::float64 ? m_real : 0.0;
}

char32_t OSCArgument::characterValue() const
{
    return m_kind == Kind::character ? static_cast<char32_t>(m_integer) : 0;
}

std::uint32_t OSCArgument::midiValue() const
{
    return m_kind == Kind::midi ? static_cast<std::uint32_t>(m_integer) : 0;
}

QString OSCArgument::description() const
{
    switch (m_kind) {
    case Kind::int32:
    case Kind::int64:
        return QString::number(m_integer);
    case Kind::float32:
    case Kind::float64:
        return QString::number(m_real, 'f', 3);
    case Kind::string:
        return m_text;
    case Kind::blob:
        return QStringLiteral("<blob ") + QString::number(m_bytes.size()) + QLatin1Char('>');
    case Kind::boolean:
        return m_integer ? QStringLiteral("T") : QStringLiteral("F");
    case Kind::none:
        return QStringLiteral("nil");
    case Kind::character: {
        // Built from a code point because one above U+FFFF, such as U+1F600, takes two QChars.
        const char32_t c = static_cast<char32_t>(m_integer);
        return QString::fromUcs4(&c, 1);
    }
    case Kind::midi: {
        QString text = QStringLiteral("<midi");
        // Takes the bytes from the highest down, each padded to two digits: 0x00903C7F gives
        // "<midi 00 90 3c 7f>".
        for (int shift = 24; shift >= 0; shift -= 8)
            text += QLatin1Char(' ') + QString::number((m_integer >> shift) & 0xff, 16).rightJustified(2, QLatin1Char('0'));
        return text + QLatin1Char('>');
    }
    case Kind::impulse:
        return QStringLiteral("impulse");
    }
    return {};
}

std::optional<double> OSCArgument::numberValue() const
{
    switch (m_kind) {
    case Kind::int32:
    case Kind::int64:
        // Beyond 2^53 a double cannot hold each whole number, so 9007199254740993 comes out as
        // 9007199254740992.
        return static_cast<double>(m_integer);
    case Kind::float32:
    case Kind::float64:
        if (!std::isfinite(m_real))
            return std::nullopt;
        return m_real;
    case Kind::string:
        // Typed text: blanks around the number are allowed.
        return parseFiniteDouble(QStringView(m_text).trimmed());
    // Booleans, characters and MIDI give nothing, although they keep their value in m_integer.
    default:
        return std::nullopt;
    }
}

std::optional<std::int64_t> OSCArgument::integerValue() const
{
    switch (m_kind) {
    case Kind::int32:
    case Kind::int64:
        return m_integer;
    case Kind::float32:
    case Kind::float64:
        // Converting a double outside the int64 range is undefined, and that range ends near
        // 9.22e18, so the limit stays below it. -2.7 becomes -2.
        if (!std::isfinite(m_real) || std::fabs(m_real) > 9e18)
            return std::nullopt;
        return std::int64_t(std::trunc(m_real));
    case Kind::string: {
        return parseInteger(QStringView(m_text).trimmed());
    }
    default:
        return std::nullopt;
    }
}

char OSCArgument::typeTag() const
{
    switch (m_kind) {
    case Kind::int32: return 'i';
    case Kind::float32: return 'f';
    case Kind::string: return 's';
    case Kind::blob: return 'b';
    case Kind::boolean: return m_integer ? 'T' : 'F';
    case Kind::none: return 'N';
    case Kind::int64: return 'h';
    case Kind::float64: return 'd';
    case Kind::character: return 'c';
    case Kind::midi: return 'm';
    case Kind::impulse: return 'I';
    }
    return 'N';
}

bool OSCArgument::operator==(const OSCArgument& other) const
{
    // Kinds are not converted: int32 1 and int64 1 differ, and so do a float32 and a float64 of
    // the same value.
    if (m_kind != other.m_kind)
        return false;
    // For floats the bitwise test also means that 0.0 and -0.0 are unequal.
    switch (m_kind) {
    case Kind::float32:
    case Kind::float64:
        // Bitwise, so a received NaN equals the NaN that was sent.
        return std::memcmp(&m_real, &other.m_real, sizeof m_real) == 0;
    case Kind::string:
        return m_text == other.m_text;
    case Kind::blob:
        return m_bytes == other.m_bytes;
    default:
        return m_integer == other.m_integer;
    }
}

}  // namespace corvallet
