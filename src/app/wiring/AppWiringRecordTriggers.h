#pragma once

class QString;

namespace corvallet {

class AppManagers;
class Subscriptions;

// Record triggers outside the operator's hands: a desk's DMX control channel
// and the show-start and show-end cues of the main lighting sequence start
// and stop takes. They only ever
// raise the record request or submit a stop, so the application's stop rules
// apply to them as to any other source.

// A main-sequence cue number as the trigger log writes it ("12.0").
QString mainSequenceCueText(double cueNumber);
void wireRecordTriggers(AppManagers& managers, Subscriptions& subscriptions);

}  // namespace corvallet
