#pragma once

#include <QString>
#include <Qt>

namespace corvallet {

class PlaybackView;

// The playback screen's key table, reached while its main column has the
// focus: J, K and L shuttle; the arrows skip and step through lighting
// cues; [ ] step through notes, ; ' through media cues; M, C and the digits
// drop markers and cuepoints, N starts a note; Option-[ and Option-] jump
// between cuepoints. Every key is ignored while a sheet is frontmost.
class PlaybackKeyCommands {
public:
    struct Key {
        int qtKey = 0;
        QString characters;  // the characters ignoring modifiers
        Qt::KeyboardModifiers modifiers;
        bool isRepeat = false;
    };

    // True: handled (the key stops here); false: it travels on.
    static bool handle(PlaybackView& view, const Key& key);
    // The category digit d picks (1...9, 0 the tenth), or -1.
    static int categoryIndexForDigit(const QString& characters);
};

}  // namespace corvallet
