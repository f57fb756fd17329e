/*
 * Turns a remote-control word or digit into an output source by exact match after lower-casing:
 * "GUI" matches, " gui" with a leading blank does not.
 */
#include "osc/NDIOutputSource.h"

namespace corvallet {

std::optional<NDIOutputSource> ndiOutputSourceFromText(QStringView text)
{
    const QString lower = text.toString().toLower();
    if (lower == u"corvalletlive" || lower == u"live" || lower == u"show" || lower == u"0")
        return NDIOutputSource::corvalletLive;
    if (lower == u"guimirror" || lower == u"gui" || lower == u"mirror" || lower == u"1")
        return NDIOutputSource::guiMirror;
    return std::nullopt;
}

}  // namespace corvallet
