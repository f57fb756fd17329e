#pragma once

namespace corvallet {

class AppManagers;
class Subscriptions;

// The picture-in-picture feeds: the layout in use as the secondary feeds see
// it, and the changes that make them open or close a source.
void wireSecondaryVideo(AppManagers& managers, Subscriptions& subscriptions);

}  // namespace corvallet
