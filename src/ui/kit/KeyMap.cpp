#include "KeyMap.h"

#include <QHash>
#include <QKeyEvent>
#include <QLocale>

namespace corvallet {

namespace {

struct CodePair {
    int qtKey;
    int macCode;
};

// kVK_* of the ANSI layout. Letters and digits use their Qt key codes.
constexpr CodePair kCodes[] = {
    {Qt::Key_A, 0}, {Qt::Key_S, 1}, {Qt::Key_D, 2}, {Qt::Key_F, 3}, {Qt::Key_H, 4}, {Qt::Key_G, 5},
    {Qt::Key_Z, 6}, {Qt::Key_X, 7}, {Qt::Key_C, 8}, {Qt::Key_V, 9}, {Qt::Key_B, 11}, {Qt::Key_Q, 12},
    {Qt::Key_W, 13}, {Qt::Key_E, 14}, {Qt::Key_R, 15}, {Qt::Key_Y, 16}, {Qt::Key_T, 17}, {Qt::Key_1, 18},
    {Qt::Key_2, 19}, {Qt::Key_3, 20}, {Qt::Key_4, 21}, {Qt::Key_6, 22}, {Qt::Key_5, 23}, {Qt::Key_Equal, 24},
    {Qt::Key_9, 25}, {Qt::Key_7, 26}, {Qt::Key_Minus, 27}, {Qt::Key_8, 28}, {Qt::Key_0, 29},
    {Qt::Key_BracketRight, 30}, {Qt::Key_O, 31}, {Qt::Key_U, 32}, {Qt::Key_BracketLeft, 33}, {Qt::Key_I, 34},
    {Qt::Key_P, 35}, {Qt::Key_Return, 36}, {Qt::Key_L, 37}, {Qt::Key_J, 38}, {Qt::Key_Apostrophe, 39},
    {Qt::Key_K, 40}, {Qt::Key_Semicolon, 41}, {Qt::Key_Backslash, 42}, {Qt::Key_Comma, 43}, {Qt::Key_Slash, 44},
    {Qt::Key_N, 45}, {Qt::Key_M, 46}, {Qt::Key_Period, 47}, {Qt::Key_Tab, 48}, {Qt::Key_Space, 49},
    {Qt::Key_QuoteLeft, 50}, {Qt::Key_Backspace, 51}, {Qt::Key_Escape, 53}, {Qt::Key_Control, 55},
    {Qt::Key_Shift, 56}, {Qt::Key_CapsLock, 57}, {Qt::Key_Alt, 58}, {Qt::Key_Meta, 59},
    {Qt::Key_F17, 64}, {Qt::Key_F18, 79}, {Qt::Key_F19, 80}, {Qt::Key_F20, 90},
    {Qt::Key_F5, 96}, {Qt::Key_F6, 97}, {Qt::Key_F7, 98}, {Qt::Key_F3, 99}, {Qt::Key_F8, 100},
    {Qt::Key_F9, 101}, {Qt::Key_F11, 103}, {Qt::Key_F13, 105}, {Qt::Key_F16, 106}, {Qt::Key_F14, 107},
    {Qt::Key_F10, 109}, {Qt::Key_F12, 111}, {Qt::Key_F15, 113}, {Qt::Key_Help, 114}, {Qt::Key_Home, 115},
    {Qt::Key_PageUp, 116}, {Qt::Key_Delete, 117}, {Qt::Key_F4, 118}, {Qt::Key_End, 119}, {Qt::Key_F2, 120},
    {Qt::Key_PageDown, 121}, {Qt::Key_F1, 122}, {Qt::Key_Left, 123}, {Qt::Key_Right, 124},
    {Qt::Key_Down, 125}, {Qt::Key_Up, 126},
};

// Keys that the keypad sends, by Qt key with KeypadModifier.
constexpr CodePair kKeypadCodes[] = {
    {Qt::Key_Period, 65}, {Qt::Key_Asterisk, 67}, {Qt::Key_Plus, 69}, {Qt::Key_Clear, 71}, {Qt::Key_Slash, 75},
    {Qt::Key_Enter, 76}, {Qt::Key_Minus, 78}, {Qt::Key_Equal, 81}, {Qt::Key_0, 82}, {Qt::Key_1, 83},
    {Qt::Key_2, 84}, {Qt::Key_3, 85}, {Qt::Key_4, 86}, {Qt::Key_5, 87}, {Qt::Key_6, 88}, {Qt::Key_7, 89},
    {Qt::Key_8, 91}, {Qt::Key_9, 92},
};

// NSUpArrowFunctionKey and friends.
QChar functionKeyChar(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Up: return QChar(0xF700);
    case Qt::Key_Down: return QChar(0xF701);
    case Qt::Key_Left: return QChar(0xF702);
    case Qt::Key_Right: return QChar(0xF703);
    case Qt::Key_Delete: return QChar(0xF728);
    case Qt::Key_Home: return QChar(0xF729);
    case Qt::Key_End: return QChar(0xF72B);
    case Qt::Key_PageUp: return QChar(0xF72C);
    case Qt::Key_PageDown: return QChar(0xF72D);
    case Qt::Key_Help: return QChar(0xF746);
    default: break;
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return QChar(0xF704 + (qtKey - Qt::Key_F1));
    return QChar();
}

}  // namespace

Qt::KeyboardModifiers KeyMap::toQt(MacModifiers modifiers)
{
    Qt::KeyboardModifiers out;
    if (modifiers & Command)
        out |= Qt::ControlModifier;
    if (modifiers & Option)
        out |= Qt::AltModifier;
    if (modifiers & Control)
        out |= Qt::MetaModifier;
    if (modifiers & Shift)
        out |= Qt::ShiftModifier;
    return out;
}

KeyMap::MacModifiers KeyMap::fromQt(Qt::KeyboardModifiers modifiers)
{
    MacModifiers out = 0;
    if (modifiers & Qt::ControlModifier)
        out |= Command;
    if (modifiers & Qt::AltModifier)
        out |= Option;
    if (modifiers & Qt::MetaModifier)
        out |= Control;
    if (modifiers & Qt::ShiftModifier)
        out |= Shift;
    return out;
}

int KeyMap::qtKeyForEquivalent(const QString& keyEquivalent)
{
    static const QHash<QString, int> named = {
        {QStringLiteral("return"), Qt::Key_Return},   {QStringLiteral("escape"), Qt::Key_Escape},
        {QStringLiteral("delete"), Qt::Key_Backspace}, {QStringLiteral("deleteforward"), Qt::Key_Delete},
        {QStringLiteral("space"), Qt::Key_Space},     {QStringLiteral("tab"), Qt::Key_Tab},
        {QStringLiteral("uparrow"), Qt::Key_Up},      {QStringLiteral("downarrow"), Qt::Key_Down},
        {QStringLiteral("leftarrow"), Qt::Key_Left},  {QStringLiteral("rightarrow"), Qt::Key_Right},
        {QStringLiteral("home"), Qt::Key_Home},       {QStringLiteral("end"), Qt::Key_End},
        {QStringLiteral("pageup"), Qt::Key_PageUp},   {QStringLiteral("pagedown"), Qt::Key_PageDown},
        {QStringLiteral("clear"), Qt::Key_Clear},
    };
    if (keyEquivalent.isEmpty())
        return Qt::Key_unknown;
    if (keyEquivalent.size() == 1) {
        const QChar c = keyEquivalent.at(0);
        switch (c.unicode()) {
        case '\r': case '\n': return Qt::Key_Return;
        case 0x1b: return Qt::Key_Escape;
        case '\t': return Qt::Key_Tab;
        case 0x7f: case 0x08: return Qt::Key_Backspace;
        case ' ': return Qt::Key_Space;
        default: break;
        }
        if (c.isLetter())
            return c.toUpper().unicode();
        if (c.unicode() < 0x80)
            return c.unicode();  // digits and punctuation share ASCII codes with Qt::Key
        return c.unicode();
    }
    const QString lower = keyEquivalent.toLower();
    if (auto it = named.constFind(lower); it != named.constEnd())
        return *it;
    if (lower.size() >= 2 && lower.at(0) == QLatin1Char('f')) {
        bool ok = false;
        const int n = QLocale::c().toInt(lower.mid(1), &ok);
        if (ok && n >= 1 && n <= 35)
            return Qt::Key_F1 + (n - 1);
    }
    return Qt::Key_unknown;
}

QKeySequence KeyMap::shortcut(const QString& keyEquivalent, MacModifiers modifiers)
{
    const int key = qtKeyForEquivalent(keyEquivalent);
    if (key == Qt::Key_unknown)
        return QKeySequence();
    return QKeySequence(QKeyCombination(toQt(modifiers), static_cast<Qt::Key>(key)));
}

int KeyMap::macKeyCode(int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::KeypadModifier || qtKey == Qt::Key_Enter) {
        for (const CodePair& p : kKeypadCodes) {
            if (p.qtKey == qtKey)
                return p.macCode;
        }
    }
    // Shifted punctuation arrives as its own Qt key; map back to the key cap.
    switch (qtKey) {
    case Qt::Key_Exclam: qtKey = Qt::Key_1; break;
    case Qt::Key_At: qtKey = Qt::Key_2; break;
    case Qt::Key_NumberSign: qtKey = Qt::Key_3; break;
    case Qt::Key_Dollar: qtKey = Qt::Key_4; break;
    case Qt::Key_Percent: qtKey = Qt::Key_5; break;
    case Qt::Key_AsciiCircum: qtKey = Qt::Key_6; break;
    case Qt::Key_Ampersand: qtKey = Qt::Key_7; break;
    case Qt::Key_Asterisk: qtKey = Qt::Key_8; break;
    case Qt::Key_ParenLeft: qtKey = Qt::Key_9; break;
    case Qt::Key_ParenRight: qtKey = Qt::Key_0; break;
    case Qt::Key_Underscore: qtKey = Qt::Key_Minus; break;
    case Qt::Key_Plus: qtKey = Qt::Key_Equal; break;
    case Qt::Key_BraceLeft: qtKey = Qt::Key_BracketLeft; break;
    case Qt::Key_BraceRight: qtKey = Qt::Key_BracketRight; break;
    case Qt::Key_Bar: qtKey = Qt::Key_Backslash; break;
    case Qt::Key_Colon: qtKey = Qt::Key_Semicolon; break;
    case Qt::Key_QuoteDbl: qtKey = Qt::Key_Apostrophe; break;
    case Qt::Key_Less: qtKey = Qt::Key_Comma; break;
    case Qt::Key_Greater: qtKey = Qt::Key_Period; break;
    case Qt::Key_Question: qtKey = Qt::Key_Slash; break;
    case Qt::Key_AsciiTilde: qtKey = Qt::Key_QuoteLeft; break;
    case Qt::Key_Backtab: qtKey = Qt::Key_Tab; break;
    case Qt::Key_Enter: qtKey = Qt::Key_Return; break;
    default: break;
    }
    for (const CodePair& p : kCodes) {
        if (p.qtKey == qtKey)
            return p.macCode;
    }
    return -1;
}

int KeyMap::macKeyCode(const QKeyEvent& event)
{
    return macKeyCode(event.key(), event.modifiers());
}

int KeyMap::qtKeyForMacKeyCode(int code)
{
    for (const CodePair& p : kCodes) {
        if (p.macCode == code)
            return p.qtKey;
    }
    for (const CodePair& p : kKeypadCodes) {
        if (p.macCode == code)
            return p.qtKey;
    }
    return Qt::Key_unknown;
}

QString KeyMap::charactersIgnoringModifiers(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("\r");
    case Qt::Key_Escape: return QString(QChar(0x1b));
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return QStringLiteral("\t");
    case Qt::Key_Backspace: return QString(QChar(0x7f));
    case Qt::Key_Space: return QStringLiteral(" ");
    default: break;
    }
    if (const QChar f = functionKeyChar(qtKey); !f.isNull())
        return QString(f);
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        const QChar c(qtKey);
        return QString(shift ? c : c.toLower());
    }
    if (qtKey > 0x20 && qtKey < 0x7f)
        return QString(QChar(qtKey));
    if (qtKey >= 0xa0 && qtKey < 0x10000)
        return QString(QChar(qtKey)).toLower();
    return {};
}

QString KeyMap::charactersIgnoringModifiers(const QKeyEvent& event)
{
    return charactersIgnoringModifiers(event.key(), event.modifiers());
}

}  // namespace corvallet
