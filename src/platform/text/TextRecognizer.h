#pragma once

#include "foundation/Expected.h"

#include <QImage>
#include <QString>

namespace corvallet {

// Text read from a picture: the stand-in for the system text recogniser,
// the tesseract program with its English model, looking for sparse text
// anywhere in the picture (a clock or a caption burnt into video). Each call
// runs its own child process, so any thread may call at any time; a call
// blocks for a fraction of a second or more: never on the main thread.
class TextRecognizer {
public:
    static constexpr auto kErrorDomain = "text.recognizer";
    enum ErrorCode { engineUnavailable = 1, emptyImage };

    // The recognised lines, in reading order, separated by line breaks.
    static Expected<QString> recognize(const QImage& image);
};

}  // namespace corvallet
