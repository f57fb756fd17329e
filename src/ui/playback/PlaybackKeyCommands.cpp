/*
 * Maps one key press to a call on the player or the view and tells the caller whether the key was
 * used. The tests run in a fixed order: a modal dialog and missing services first, then Space, the
 * Option brackets and the digits, which treat readiness in their own ways, and after the common
 * readiness check the remaining keys. No state is kept between presses.
 */
#include "ui/playback/PlaybackKeyCommands.h"

#include "cues/CueManager.h"
#include "playback/PlayerManager.h"
#include "ui/kit/KeyMap.h"
#include "ui/playback/PlaybackView.h"

#include <QApplication>
#include <QDialog>

namespace corvallet {

namespace {

bool playbackKeySheetIsFrontmost()
{
    const auto* dialog = qobject_cast<const QDialog*>(QApplication::activeWindow());
    // Window modal and application modal dialogs both count as a sheet. A modeless dialog, or no
    // active window, does not.
    return dialog && dialog->windowModality() != Qt::NonModal;
}

}  // namespace

int PlaybackKeyCommands::categoryIndexForDigit(const QString& characters)
{
    if (characters.size() != 1 || !characters[0].isDigit())
        return -1;
    const int digit = characters[0].digitValue();
    // "1" gives 0, "9" gives 8 and "0" gives 9, following the order of the keys on the keyboard's
    // top row.
    return digit == 0 ? 9 : digit - 1;
}

bool PlaybackKeyCommands::handle(PlaybackView& view, const Key& key)
{
    if (playbackKeySheetIsFrontmost())
        return false;
    PlayerManager* player = view.links().player;
    CueManager* cues = view.links().cueManager;
    if (!player || !cues)
        return false;
    const KeyMap::MacModifiers modifiers = KeyMap::fromQt(key.modifiers);
    const bool option = modifiers & KeyMap::Option;
    const int mac = KeyMap::macKeyCode(key.qtKey, key.modifiers);
    const QString& c = key.characters;
    const bool ready = view.isPlaybackReady();

    // Space answers handled whatever the state, so it never beeps.
    if (c == QLatin1String(" ")) {
        // When not ready, Space plays the latest recording if nothing is loaded; with a URL
        // already loaded it is used up without effect.
        if (ready) {
            if (modifiers & KeyMap::Shift) {
                player->returnToLastPlayStart();
            } else {
                view.togglePlayPause();
            }
        } else if (!player->loadedURL()) {
            view.playLatest();
        }
        return true;
    }
    // Option-[ and Option-]: only with Option, once per press.
    if ((c == QLatin1String("[") || c == QLatin1String("]")) && option) {
        // While ready, a repeat is used up without a second jump; when not ready the key travels
        // on. This has to come before the plain bracket branches below, which do not look at
        // Option.
        if (!ready || key.isRepeat)
            return ready;
        view.jumpToCuepoint(c == QLatin1String("]"));
        return true;
    }
    // Digits: a marker of that department, with no modifier and no sheet open.
    const int category = categoryIndexForDigit(c);
    if (category >= 0) {
        if (modifiers != 0 || view.showMarkerSheet() || !ready || key.isRepeat)
            return false;
        // Indexed by categoryIndexForDigit(), so it needs ten entries in this order: "1" picks
        // cast at index 0 and "0" picks wardrobe at index 9.
        static const NoteCategory kDigitCategories[] = {
            NoteCategory::cast, NoteCategory::lighting, NoteCategory::sound, NoteCategory::video,
            NoteCategory::automation, NoteCategory::pyro, NoteCategory::specialEffects,
            NoteCategory::stageManagement, NoteCategory::props, NoteCategory::wardrobe};
        view.beginMarker(MarkerKind::marker, kDigitCategories[category]);
        return true;
    }
    if (!ready)
        return false;

    if (mac == KeyMap::kVKLeftArrow || mac == KeyMap::kVKRightArrow) {
        // Shuttling is ended and playback paused before the skip. The arrows are tested ahead of
        // the Command and Control check, so those modifiers do not stop them.
        player->setShuttleRate(0);
        player->pause();
        player->skip(mac == KeyMap::kVKLeftArrow ? -5 : 5);
        return true;
    }
    // "<" is what Shift makes of the comma on a US keyboard, so the key works with or without it;
    // ">" below does the same for the period.
    if (mac == KeyMap::kVKUpArrow || c == QLatin1String(",") || c == QLatin1String("<")) {
        player->jumpToPreviousCue(cues->mainLightingCues());
        return true;
    }
    if (mac == KeyMap::kVKDownArrow || c == QLatin1String(".") || c == QLatin1String(">")) {
        player->jumpToNextCue(cues->mainLightingCues());
        return true;
    }
    // Letters and punctuation with Command or Control held belong to the menus.
    if (modifiers & (KeyMap::Command | KeyMap::Control))
        return false;
    // Shift or Caps Lock makes no difference to the letters.
    const QString lower = c.toLower();
    if (lower == QLatin1String("j")) {
        player->shuttle(false);
    } else if (lower == QLatin1String("k")) {
        player->setShuttleRate(0);
        player->pause();
    } else if (lower == QLatin1String("l")) {
        player->shuttle(true);
    } else if (c == QLatin1String("[")) {
        player->jumpToPreviousNote(cues->notes());
    } else if (c == QLatin1String("]")) {
        player->jumpToNextNote(cues->notes());
    } else if (c == QLatin1String(";")) {
        player->jumpToPreviousCue(cues->mediaCuesSorted());
    } else if (c == QLatin1String("'")) {
        player->jumpToNextCue(cues->mediaCuesSorted());
    } else if (lower == QLatin1String("m")) {
        view.beginMarker(MarkerKind::marker, NoteCategory::general);
    } else if (lower == QLatin1String("n")) {
        view.setRightPanelTab(PlaybackView::RightTab::notes);
        view.setNoteComposeRequested(true);
    } else if (lower == QLatin1String("c")) {
        view.beginMarker(MarkerKind::cuepoint, NoteCategory::general);
    } else {
        // An unknown key is passed on so that other handlers can take it.
        return false;
    }
    return true;
}

}  // namespace corvallet
