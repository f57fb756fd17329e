#pragma once

#include "notesserver/CrewNoteTakeFiler.h"

#include <functional>

namespace corvallet {

class AppManagers;
class InterruptedTakeWiring;
class LiveTakeController;

// The live notes server's filing of a crew note whose take no longer records
// (a phone or a station that held it while it was away, across a Stop and a
// Record or a relaunch): into its own take, found by the start its record
// holds (the take id the pages and stations are given), with the still of
// its moment read from that take's movie; held while that take is still
// being finished or the last run's takes are still being recovered; kept
// with its wall clock in the show, and said, when the take is no longer on
// this computer; never put in another take.
void wireCrewNoteTakes(AppManagers& managers, std::function<LiveTakeController*()> takes,
                       InterruptedTakeWiring& recovery);
// Where this computer's takes are for that filing: the takes of `takes`
// (being finished, given up), this run's, the show's and, with `recovery`,
// those the launch recovered.
CrewNoteTakeFiler::Hooks crewNoteTakeHooks(AppManagers& managers, std::function<LiveTakeController*()> takes,
                                           InterruptedTakeWiring* recovery);

}  // namespace corvallet
