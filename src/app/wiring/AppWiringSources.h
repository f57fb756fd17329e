#pragma once

namespace corvallet {

class AppManagers;
class Subscriptions;

// The source availability watch: what it reads of the camera, NDI and audio
// managers and the application state, what it may do to them, the changes
// that make it look again, and the show event a drop stamps into a take.
void wireSources(AppManagers& managers, Subscriptions& subscriptions);

}  // namespace corvallet
