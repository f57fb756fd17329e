/*
 * Turns the list of missing sources into warning rows, offers replacements for a row's slot and
 * carries out the chosen one. visibleRows filters the rows, menu lists the connected sources that
 * suit the slot, and apply maps the picked item back onto one call of the manager. The functions
 * keep no state between calls, so the item's key and title must carry what apply needs.
 */
#include "SourceWarningRows.h"

namespace corvallet {

QList<SourceWarningRows::Missing> SourceWarningRows::visibleRows(const QList<Missing>& missing,
                                                                 const std::set<QString>& dismissed)
{
    // The order of the input is kept and neither argument changes. Hiding goes by id, so entries
    // that share a dismissed id all disappear.
    QList<Missing> rows;
    for (const Missing& source : missing) {
        if (!dismissed.contains(source.id))
            rows.append(source);
    }
    return rows;
}

QList<SourceWarningRows::MenuItem> SourceWarningRows::menu(const Slot& slot, const Catalog& catalog)
{
    using Kind = MenuItem::Kind;
    QList<MenuItem> items;
    switch (slot.kind) {
    case Slot::Case::pip:
    case Slot::Case::programVideo:
        items.append({Kind::section, QStringLiteral("Cameras"), {}});
        // The unique identifier becomes the key, so two cameras with the same name stay distinct
        // choices.
        for (const Catalog::Camera& camera : catalog.cameras)
            items.append({Kind::camera, camera.name, camera.uniqueID});
        items.append({Kind::section, QStringLiteral("NDI Sources"), {}});
        // Only this section explains that it is empty; the camera and audio sections then show
        // just their heading.
        if (catalog.ndiSources.isEmpty())
            items.append({Kind::note, QStringLiteral("No NDI sources found"), {}});
        for (const QString& name : catalog.ndiSources)
            items.append({Kind::ndi, name, name});
        break;
    case Slot::Case::track:
    case Slot::Case::ltc:
    case Slot::Case::pgmAudio:
        items.append({Kind::section, QStringLiteral("Audio Inputs"), {}});
        // An output-only device cannot stand in for an input.
        for (const AudioDevice& device : catalog.audioDevices) {
            if (device.inputChannels > 0)
                items.append({Kind::audioInput, device.name, device.uid});
        }
        break;
    }
    return items;
}

bool SourceWarningRows::apply(SourceAvailabilityManager& manager, const Slot& slot, const MenuItem& item)
{
    using Kind = MenuItem::Kind;
    switch (item.kind) {
    case Kind::camera:
        if (slot.kind == Slot::Case::programVideo) {
            manager.reassignProgramVideoToCamera(item.key, item.title);
            return true;
        }
        if (slot.kind == Slot::Case::pip) {
            manager.reassignSecondFeedToCamera(slot.id, item.key, item.title);
            return true;
        }
        // A camera cannot feed a track, ltc or pgmAudio slot, so the manager is left untouched.
        return false;
    case Kind::ndi:
        if (slot.kind == Slot::Case::programVideo) {
            // An NDI source is known by its name alone, which menu stores as both title and key,
            // so the title is not passed.
            manager.reassignProgramVideoToNDI(item.key);
            return true;
        }
        if (slot.kind == Slot::Case::pip) {
            manager.reassignSecondFeedToNDI(slot.id, item.key);
            return true;
        }
        return false;
    case Kind::audioInput:
        if (slot.kind == Slot::Case::track) {
            manager.reassignTrack(slot.id, item.key, item.title);
            return true;
        }
        if (slot.kind == Slot::Case::ltc) {
            manager.reassignLTC(item.key, item.title);
            return true;
        }
        if (slot.kind == Slot::Case::pgmAudio) {
            manager.reassignProgramAudio(item.key, item.title);
            return true;
        }
        return false;
    case Kind::section:
    case Kind::note:
        return false;
    }
    return false;
}

QString SourceWarningRows::detailText(const QString& expectedName)
{
    return QStringLiteral("\u201C%1\u201D not connected, retrying\u2026").arg(expectedName);
}

QString SourceWarningRows::hideToolTip()
{
    return QStringLiteral("Hide this warning (returns if the source drops again)");
}

}  // namespace corvallet
