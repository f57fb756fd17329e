#pragma once

#include "ui/preferences/LinkSettingsCard.h"

namespace corvallet {

class DisguiseManager;
class MilluminManager;
class PixeraManager;
class TheatreMixManager;

// The settings of one show-control link as a LinkSettingsCard's fields,
// switch, status and apply step. Each link has exactly one card, on the
// preferences page of its kind of device.
LinkSettingsCard::Link showControlPixera(PixeraManager* manager);
LinkSettingsCard::Link showControlDisguise(DisguiseManager* manager);
LinkSettingsCard::Link showControlMillumin(MilluminManager* manager);
LinkSettingsCard::Link showControlTheatreMix(TheatreMixManager* manager);

}  // namespace corvallet
