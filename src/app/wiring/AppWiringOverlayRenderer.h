#pragma once

namespace corvallet {

class AppManagers;
class Subscriptions;

// The overlay burnt into the recorded picture: the recorder's renderer, the
// picture-in-picture feeds it reads and the show folder its image widgets'
// files are found in.
void wireOverlayRenderer(AppManagers& managers, Subscriptions& subscriptions);

}  // namespace corvallet
