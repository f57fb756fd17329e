/*
 * Converts the NDI output choice to and from its stored name, and to the label shown for it.
 */
#include "model/NDIOutputSource.h"

namespace corvallet {

QString caseName(NDIOutputSource source)
{
    return source == NDIOutputSource::guiMirror ? QStringLiteral("guiMirror") : QStringLiteral("corvalletLive");
}

NDIOutputSource ndiOutputSourceFromStoredText(const QString& text)
{
    // Empty or unknown text falls back to the stage display, so reading cannot fail.
    return text == u"guiMirror" ? NDIOutputSource::guiMirror : NDIOutputSource::corvalletLive;
}

QString displayLabel(NDIOutputSource source)
{
    return source == NDIOutputSource::guiMirror ? QStringLiteral("GUI Mirror (live / playback view)")
                                                : QStringLiteral("Stage Display (camera + overlay)");
}

}  // namespace corvallet
