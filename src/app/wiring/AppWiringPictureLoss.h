#pragma once

namespace corvallet {

class AppManagers;
class Subscriptions;

// Picture the take writer could not write (its folder took no writes for
// longer than it holds in memory): said at once on the top banner, which
// names the folder and the seconds lost so far while they grow, and kept in
// the take's record as show events where each hole opens and, at the take's
// end, with every hole's place.
void wirePictureLoss(AppManagers& managers, Subscriptions& subscriptions);

}  // namespace corvallet
