#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <variant>

namespace corvallet {

// A whole-number value asked for before a command is copied.
struct OSCIntegerArgument {
    QString name;  // as written in the argument note, e.g. "actNumber"
    std::optional<std::pair<qint64, qint64>> range;  // none: 0 and up
    qint64 fallback = 1;  // the range's lower bound, else 1

    bool operator==(const OSCIntegerArgument&) const = default;

    // "actNumber" -> "Act number".
    QString displayLabel() const;
    // A trimmed decimal ("+7" included) within the range (or 0 and up).
    std::optional<qint64> parse(const QString& answer) const;
};

// One of a list of words.
struct OSCChoice {
    enum class Place { argument, address };
    Place place = Place::argument;
    QString title;
    QStringList options;  // the first is the default

    bool operator==(const OSCChoice&) const = default;

    // "layout" -> "View", "source" -> "Source", else the first letter raised.
    static QString argumentTitle(const QString& component);
    // Every option non-empty and without a space.
    static bool isWordList(const QStringList& options);
    static QString optionLabel(const QString& option);
};

// A free text value, optionally checked against a pattern.
struct OSCTextArgument {
    QString label;
    QString hint;  // also the message when the pattern does not match
    QString example;  // the default answer
    std::optional<QString> pattern;

    bool operator==(const OSCTextArgument&) const = default;

    static OSCTextArgument forWord(const QString& word, const QString& address);
    // A message, or nothing when the answer is acceptable. A macro line can
    // hold neither a comma nor a double quote; an OSC line no double quote.
    std::optional<QString> validate(const QString& answer, bool forMacroLine) const;
};

// One value the command reference asks for before copying a command.
struct OSCParameter {
    struct Slot {
        enum class Place { argument, address };
        Place place = Place::argument;
        QChar type;  // "i", "s" or "f" for arguments

        bool operator==(const Slot& other) const
        {
            return place == other.place && (place == Place::address || type == other.type);
        }
        static Slot argument(QChar type) { return Slot{Place::argument, type}; }
        static Slot address() { return Slot{Place::address, QChar()}; }
    };
    using Kind = std::variant<OSCIntegerArgument, OSCChoice, OSCTextArgument>;

    qint64 id = 0;  // position in the entry's parameter list
    Slot slot;
    Kind kind;

    bool operator==(const OSCParameter&) const = default;

    QString label() const;
    std::optional<QString> validate(const QString& answer, bool forMacroLine) const;
};

}  // namespace corvallet
