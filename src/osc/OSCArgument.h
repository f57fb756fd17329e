#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <new>
#include <optional>
#include <utility>

namespace corvallet {

// One typed argument of an OSC message. The first six kinds are the ones the
// application acts on; the others are kept so that a message from a sender
// that uses them (oscsend, Max, TouchOSC...) still decodes exactly instead of
// misreading the arguments that follow.
//
// Compact: the kind, one number and one payload (text or blob) that only
// the kinds carrying one construct, so a message's list is small and cheap
// to build and destroy.
class OSCArgument {
public:
    enum class Kind {
        int32,      // i
        float32,    // f
        string,     // s, S
        blob,       // b
        boolean,    // T, F
        none,       // N
        int64,      // h
        float64,    // d
        character,  // c
        midi,       // m: port, status, data1, data2
        impulse,    // I
    };

    OSCArgument() noexcept : m_integer(0) {}
    OSCArgument(const OSCArgument& other);
    OSCArgument(OSCArgument&& other) noexcept;
    OSCArgument& operator=(const OSCArgument& other);
    OSCArgument& operator=(OSCArgument&& other) noexcept;
    ~OSCArgument() { destroyPayload(); }

    static OSCArgument int32(std::int32_t value);
    static OSCArgument float32(float value);
    static OSCArgument string(QString value);
    static OSCArgument blob(QByteArray value);
    static OSCArgument boolean(bool value);
    static OSCArgument none();
    static OSCArgument int64(std::int64_t value);
    static OSCArgument float64(double value);
    static OSCArgument character(char32_t value);
    static OSCArgument midi(std::uint32_t packed);
    static OSCArgument impulse();

    Kind kind() const { return m_kind; }

    // Payload readers; each answers the zero value for another kind.
    std::int32_t intValue() const;
    float floatValue() const;
    const QString& stringValue() const { return m_kind == Kind::string ? m_text : noText; }
    const QByteArray& blobValue() const { return m_kind == Kind::blob ? m_bytes : noBytes; }
    bool boolValue() const;
    std::int64_t int64Value() const;
    double doubleValue() const;
    char32_t characterValue() const;
    std::uint32_t midiValue() const;

    // The text used in log lines and by the command and cue parsers:
    // "12", "1.500" (three decimals, any locale), the text itself,
    // "<blob 3>", "T"/"F", "nil".
    QString description() const;

    // Numbers and numeric text (white space around it allowed, C locale, the
    // whole text consumed); nothing for other kinds and for inf/nan.
    std::optional<double> numberValue() const;

    // Whole numbers: ints as they are, finite floats up to 9e18 in magnitude
    // truncated towards zero, text (trimmed) with an optional sign.
    std::optional<std::int64_t> integerValue() const;

    // OSC type tag of this argument.
    char typeTag() const;

    bool operator==(const OSCArgument& other) const;

private:
    // Fill an argument made in place (OSCArgumentView::ownInto,
    // OSCMessageView::toPacket).
    friend class OSCArgumentView;
    friend class OSCMessageView;

    // What stringValue and blobValue answer for the other kinds.
    static const QString noText;
    static const QByteArray noBytes;

    // The payload member that the kind makes live (none for numbers).
    void destroyPayload() noexcept
    {
        if (m_kind == Kind::string)
            m_text.~QString();
        else if (m_kind == Kind::blob)
            m_bytes.~QByteArray();
    }
    // Into an argument without a payload.
    void setText(QString&& text) noexcept
    {
        new (&m_text) QString(std::move(text));
        m_kind = Kind::string;
    }
    void setBytes(QByteArray&& bytes) noexcept
    {
        new (&m_bytes) QByteArray(std::move(bytes));
        m_kind = Kind::blob;
    }
    void copyFrom(const OSCArgument& other);
    void moveFrom(OSCArgument& other) noexcept;

    Kind m_kind = Kind::none;
    union {
        std::int64_t m_integer;  // int32, int64, boolean, character, midi
        double m_real;           // float32, float64
    };
    union {
        QString m_text;     // string
        QByteArray m_bytes;  // blob
    };
};

}  // namespace corvallet

// Its members are moved bit for bit as Qt's are.
Q_DECLARE_TYPEINFO(corvallet::OSCArgument, Q_RELOCATABLE_TYPE);
