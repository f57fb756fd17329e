#include "MeshPeerName.h"

#include <QUuid>

namespace CorvalletKit {

QString MeshPeerName::cutToBytes(const QString& text, int bytes)
{
    int used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char32_t c = text.at(i).unicode();
        qsizetype units = 1;
        char32_t codePoint = c;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            units = 2;
            codePoint = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
        }
        // A lone surrogate becomes U+FFFD in UTF-8: three bytes.
        const int size = codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
        if (used + size > bytes)
            break;
        used += size;
        i += units;
    }
    return text.left(i);
}

QString MeshPeerName::make(const QString& displayName, const QString& suffix)
{
    // The display name gives way, never the random part: two stations of one
    // long name must still differ.
    const QString tail = QLatin1Char('-') + cutToBytes(suffix, maxBytes - 1);
    return cutToBytes(displayName, maxBytes - int(tail.toUtf8().size())) + tail;
}

QString MeshPeerName::make(const QString& displayName)
{
    return make(displayName, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(4));
}

}  // namespace CorvalletKit
