#pragma once

#include "platform/net/NetworkInterfaces.h"
#include "ui/preferences/LinkSettingsCard.h"

#include <functional>

namespace corvallet {

class DMXRecordTally;
class DMXRecordTrigger;
class DisguiseManager;
class MilluminManager;
class PixeraManager;
class TheatreMixManager;

// The settings of one show-control link as a LinkSettingsCard's fields,
// switch, status and apply step. Each link has exactly one card, on the
// preferences page of its kind of device.
using ShowControlInterfaceLister = std::function<QList<NetworkInterfaceOption>()>;

LinkSettingsCard::Link showControlPixera(PixeraManager* manager);
LinkSettingsCard::Link showControlDisguise(DisguiseManager* manager);
LinkSettingsCard::Link showControlMillumin(MilluminManager* manager);
LinkSettingsCard::Link showControlTheatreMix(TheatreMixManager* manager);
LinkSettingsCard::Link showControlDMXTrigger(DMXRecordTrigger* manager, const ShowControlInterfaceLister& lister);
LinkSettingsCard::Link showControlDMXTally(DMXRecordTally* manager, const ShowControlInterfaceLister& lister);

}  // namespace corvallet
