# CTest labels of the test cases. Every case is "unit" (fast, this process
# alone) unless a pattern below names it; run the fast set alone with
# `ctest --preset release -L unit`. A pattern matches "Suite.Case" (a
# parameterised case reads "Prefix/Suite.Case/N"); a suite run as one CTest
# test ("Suite.*") takes what any of its cases is given.
#   peer     runs a real peer tool (oscsend, oscdump, olad, ffmpeg, ffprobe, AtomicParsley, pdftotext, libltc)
#   netns    runs inside a private network namespace (multicast, broadcast)
#   jack     starts a JACK dummy server (in a /dev/shm of its program's own)
#   browser  drives Chromium
#   gl       draws through OpenGL under Xvfb with software GL (programs added with GL; one X server at a time)
set(CORVALLET_PEER_TESTS
    "MVRArchivePeers\\." "ModelReaderProcess\\."
    "KilledTake\\." "InterruptedTake\\.ATakeWhoseWriterWasKilled" "AppRecovery\\.ALaunchWithATakeMarker"
    "AppendedBoxes\\." "ConsoleCommandText\\." "DispatchFixture\\." "LibltcDecodes\\." "LibltcEncodes\\."
    "NetworkTimecodeOLAPeer\\." "DMXRecordTriggerOLAPeer\\." "DMXRecordTallyOLAPeer\\." "DMXControlTabOLAPeer\\." "OSCDecode\\." "OscsendToCueInput\\." "PdfPages\\." "PeerFixture\\." "AppCompanionFeedbackPeer\\."
    "ProjectManagerSuggestion\\." "AppMediaLinksPeer\\." "PixeraManagerTest\\.Oscsend" "QDLXBoxReader\\." "RemoteControlPeer\\." "RouterFixture\\."
    "TimecodeRecoveryFilesTest\\." "TimecodeRecoverySegmentsTest\\." "TimecodeRecoveryTake\\."
    "Mp4BoxMovies\\." "Mp4BoxTool\\." "RealMovies\\." "MovieWriterTest\\." "MovieWriterRealTime\\." "MovieWriterAudioTest\\." "MovieWriterTwoPass\\."
    "StereoAudioInterleaverTest\\." "MovieReaderTimeRange\\." "ImportAudioMapTake\\." "WaveformFiles\\." "WaveformOverview\\." "WaveformWindow\\." "StereoContainerTest\\." "Peer\\." "AppOutputGatePeer\\." "AppFollowShowPeer\\." "AppTimecodeLinksPeer\\." "TestToneSpeech\\." "PowerBusesFixture\\.")
# The live notes server answered through curl.
list(APPEND CORVALLET_PEER_TESTS "NotesServerTest\\." "NotesServerHungFolderTest\\." "NotesServerRouteTest\\." "NotesServerRefusalTest\\." "AppNotesServerTest\\."
     "NotePlaybackStillTest\\.")
# Files placed on a FAT drive mounted through fusefat in a private mount namespace.
list(APPEND CORVALLET_PEER_TESTS "OverlayLayoutAssets\\.ACopyIsPlacedOnADriveWithoutHardLinks" "CueTakeHungFolder\\." "AppendedBoxesHungFolder\\."
     "ChildSpawner\\.AChildStartsWhileAFolderHoldingAnOpenFileHangs"
     "ChildSpawner\\.AStartWaitingOnAHungFolderHoldsUpNoOther" "ChildSpawner\\.ADetachedChildStartsWhileAFolderHoldingAnOpenFileHangs"
     "WatchedBrowserOpener\\.AnAddressOpensWhileAFolderHoldingAnOpenFileHangs" "LaunchGuardRelaunch\\.TheRelaunchStartsWhileAFolderHoldingAnOpenFileHangs"
     "NotesServerBoundsTest\\.ACrewStillIsPlacedOnADriveWithoutHardLinks"
     "CrashRecoveryManager\\.AnInstanceKilledWhileItsFolderHangsIsRecoveredWhileItIsStillEnding"
     "AppRecovery\\.ATakeWhoseFolderHangsHoldsBackNoOtherTakesRecovery" "FatDriveCopy\\." "FatDriveMovieTemp\\."
     "AppCrewStationKill\\.")
list(APPEND CORVALLET_PEER_TESTS "QuitFlow\\.AProjectSaveItsFolderHoldsHoldsTheQuitOnlyForTheBoundAndIsSaid")
# The recorder's backup mirror: takes checked with ffprobe and ffmpeg.
list(APPEND CORVALLET_PEER_TESTS "MirrorTakeTest\\." "CleanMirrorTest\\." "MirrorWriter\\." "MirrorStartFailureTest\\."
     "MirrorFaultTest\\.")
# The crew module's cue metadata reader: a movie made by ffmpeg.
list(APPEND CORVALLET_PEER_TESTS "KitCueRealMovie\\." "StageDisplayPeer\\.")
# The playback waveforms: takes made by ffmpeg.
list(APPEND CORVALLET_PEER_TESTS "PlaybackTimecodeRecoveryTake\\." "WaveformDetailStoreTest\\." "PlaybackWaveformsTest\\." "PlaybackWaveformsForeignCacheTest\\."
     "PlaybackWaveformsCacheTest\\." "PlaybackWaveformsContainerTest\\.")
# The QLab link against a fake QLab on liblo, and oscdump.
list(APPEND CORVALLET_PEER_TESTS "QLabPeer\\.")
# The lighting-console settings against oscsend and oscdump; the macro pack
# installer against archives written by zip and Python's zipfile.
list(APPEND CORVALLET_PEER_TESTS "OSCInLightingTab\\.ShowsWhatTheConsolesSend" "ConsoleFireSettingsView\\.ThePreviewLinesAreWhatIsSent"
     "LightingControlSettings\\.TheDiagnosticsTrailShowsWhatWasSent" "GrandMA3Pack\\.InstallsAZipArchiveOntoADrive"
     "GrandMA3Pack\\.RefusesArchivesItMustNotUnpack")
# The playback screen opening takes made by ffmpeg.
list(APPEND CORVALLET_PEER_TESTS "PlaybackView\\." "AppPlaybackScreen\\." "TransportGeneration\\." "AppPlaybackCueList\\.")
# The crew connection guide read back by zbarimg, pdftotext and pdftoppm; the
# rack panel's mode switch against a stand-in xrandr script.
# The export sheets writing and reading back FFmpeg-made takes.
list(APPEND CORVALLET_PEER_TESTS "ExportSheetPeer\\." "AppExportSheets\\." "ExportStillSheetPeer\\." "ExportTimingSheet\\." "FileManagerRevealPeer\\.")
list(APPEND CORVALLET_PEER_TESTS "CrewGuideQRPeer\\." "CrewGuideHandoutPeer\\." "RackPanelModePeer\\.")
# The recordings list: the join sheet and the hover preview over takes made by
# ffmpeg; the running application's list opening one.
list(APPEND CORVALLET_PEER_TESTS "JoinRecordingsSheet\\." "LibraryThumbnail\\." "AppRecordingsList\\.")
# The time-shift ring read back by ffprobe, ffmpeg and the project's MP4Box; the
# recorded overlay's text through ffmpeg and tesseract.
list(APPEND CORVALLET_PEER_TESTS "PreviewRingPeer\\." "OverlayTextOcrPeer\\.")
# The director screen over FFmpeg-made takes and liblo's oscsend; the call report
# read back by pdfinfo, pdftotext, pdftoppm and zbarimg.
list(APPEND CORVALLET_PEER_TESTS "AppDirectorScreen\\." "CallReportDocument\\.APageThatPoppler")
# The live overlay's cue widgets moved by Eos cues from liblo's oscsend.
list(APPEND CORVALLET_PEER_TESTS "AppOverlayCueWidgetsPeer\\.")
set(CORVALLET_NETNS_TESTS
    "UdpPortHubMulticast\\." "NetworkTimecodeOLAPeer\\." "NetworkTimecodeManagerTest\\.SACNMulticast" "NetworkTimecodeManagerTest\\.PausesBothListeners"
    "NetworkTimecodeManagerTest\\.ALabelStillInFlight" "NetworkTimecodeManagerTest\\.TheOwnTimecodeOutput" "NetworkTimecodeManagerTest\\.SACNTimecodeArrives"
    "TimecodeOutputManagerNetnsTest\\." "DMXRecordTallyNetns\\." "DMXRecordTriggerOLAPeer\\." "DMXRecordTallyOLAPeer\\." "DMXControlTabOLAPeer\\." "DnsServiceAdvertiserTest\\.")
# Position tracking: the PosiStageNet peer (node with the npm encoder) and the
# RTTrP receiver's multicast, inside a private network.
list(APPEND CORVALLET_NETNS_TESTS "PSNPeer\\." "RTTrPManagerNetwork\\.")
# The crew client's host discovery over its own Avahi daemon and bus.
list(APPEND CORVALLET_NETNS_TESTS "BonjourBrowserAvahi\\.")
# The notes PIN sessions against 2,000 guessing addresses, IPv6 in fd77::/64 on loopback.
list(APPEND CORVALLET_NETNS_TESTS "NotesServerPinSessionTest\\.")
# The crew's own clients and PIN devices against the notes server while 1,000 aliases guess.
list(APPEND CORVALLET_NETNS_TESTS "CrewClientsThroughAGuessingAttack\\.")
# The stage display server beside 64 to 1,000 strangers' addresses holding streams (IPv4
# aliases, IPv6 of one /64 and of many) on loopback.
list(APPEND CORVALLET_NETNS_TESTS "StageDisplayCrowdTest\\.")
list(APPEND CORVALLET_NETNS_TESTS "MeshDiscoveryAvahi\\.")
# The OSC inputs, the links' OSC listener, QLab's reply port, the timecode and tracking inputs, and a take of the
# running application, while 200 to 525 aliases flood them.
list(APPEND CORVALLET_NETNS_TESTS "InputCrowd\\." "InputCrowdHeld\\." "InputCrowdPacedStranger\\." "AppOSCCrowdTakeJack\\." "LinkOSCListenerCrowd\\."
     "Inputs/NetworkTimecodeCrowd\\." "Receivers/TrackingCrowd\\." "DMXRecordTriggerCrowd\\." "Crowds/QLabReplyCrowd\\.")
# A web server's main-thread turns for a crowd of one /64's addresses.
list(APPEND CORVALLET_NETNS_TESTS "Turns/HttpServingShare\\.")
# The running application quitting while its name server never answers.
list(APPEND CORVALLET_NETNS_TESTS "AppQuitNameServer\\.")
# The crew client's realtime channel against the Phoenix fake (node, npm ws, TLS).
list(APPEND CORVALLET_PEER_TESTS "RealtimePhoenixPeer\\.")
list(APPEND CORVALLET_PEER_TESTS "PSNPeer\\.")
# Report batches read back with pdfinfo and pdftotext.
list(APPEND CORVALLET_PEER_TESTS "ReportBatch\\.")
# The running application's report batch read back with pdfinfo and pdftoppm.
list(APPEND CORVALLET_PEER_TESTS "AppReportBatch\\.")
# The network tab's port owner check names an oscdump child from the socket tables.
list(APPEND CORVALLET_PEER_TESTS "NetworkPortOwnersPeer\\.")
# The link pages and the running application's Network tab against oscsend and oscdump;
# the link pages in a private network namespace.
list(APPEND CORVALLET_PEER_TESTS "LinkPagesPeer\\." "AppNetworkPreferencesPeer\\.")
list(APPEND CORVALLET_NETNS_TESTS "LinkPagesPeer\\.")
# Joins inspect takes made by ffmpeg.
list(APPEND CORVALLET_PEER_TESTS "RecordingJoinTakes\\.")
set(CORVALLET_JACK_TESTS
    "AudioMonitorJack\\." "AudioOutputRouterJack\\." "CallerBusOutputJack\\." "AudioSetupJackTest\\." "AudioSetupMonitorJack\\." "AudioSetupPlaybackJack\\."
    "AudioSetupWiringJack\\." "AppLTCInputJack\\." "TalkMarkerJack\\." "TimeshiftScrubJack\\." "CameraAudioJack\\." "TestToneJack\\." "CoreAudioCaptureJackTest\\." "CoreAudioCaptureJackServerTest\\."
    "LTCOutputPlayerTest\\." "LTCOutputRouting\\." "MidiSystemTest\\." "MIDIInputManagerJack\\." "TimecodeOutputManagerJack\\." "AudioDeviceEnumeratorJack\\." "MIDIPreferencesTabJack\\." "AppMIDITimecodeJack\\." "AppMIDIShowJack\\." "LiveTakeJack\\." "AppLiveScreenJack\\." "AppKilledTakeJack\\." "AppLiveSheetsJack\\." "RtAudioJackTest\\." "RtAudioSystemTest\\." "WizardMediaProbeJack\\." "VoiceCallRecognizerJack\\.")
# A take beside a JACK server that runs in real time or at normal scheduling, its sound read back with ffmpeg.
list(APPEND CORVALLET_JACK_TESTS "AppRealtimeSoundServerJack\\." "AppSoundServerAtNormalSchedulingJack\\.")
list(APPEND CORVALLET_PEER_TESTS "AppRealtimeSoundServerJack\\." "AppSoundServerAtNormalSchedulingJack\\.")
# A take of the application on its own PulseAudio server beside a real-time JACK server it does not use.
list(APPEND CORVALLET_JACK_TESTS "AppUnusedSoundServerJack\\.")
# A stream whose JACK server goes away under its callback.
list(APPEND CORVALLET_JACK_TESTS "RtAudioJackServerGone\\." "LiveTakeJackServerGone\\.")
# A take into a recording folder on fusefat whose daemon is stopped, its movie
# read back with ffprobe and the notes server asked through curl.
list(APPEND CORVALLET_JACK_TESTS "AppHungFolderJack\\." "AppHungFolderLostAfterTheStopJack\\.")
list(APPEND CORVALLET_PEER_TESTS "AppHungFolderJack\\." "AppHungFolderLostAfterTheStopJack\\.")
# Crew notes posted with curl while that folder hangs, the application killed and relaunched.
list(APPEND CORVALLET_JACK_TESTS "AppHungFolderNotesJack\\.")
list(APPEND CORVALLET_JACK_TESTS "AppCrewNoteFinishingTakeJack\\.")
list(APPEND CORVALLET_PEER_TESTS "AppCrewNoteFinishingTakeJack\\.")
list(APPEND CORVALLET_PEER_TESTS "AppHungFolderNotesJack\\.")
# Takes whose backup mirror is on a fusefat drive whose daemon is stopped.
list(APPEND CORVALLET_JACK_TESTS "AppHungMirrorJack\\.")
list(APPEND CORVALLET_PEER_TESTS "AppHungMirrorJack\\.")
# A crew station's note held over a kill of the application and its relaunch.
list(APPEND CORVALLET_JACK_TESTS "AppCrewNoteTakesJack\\.")
list(APPEND CORVALLET_PEER_TESTS "AppCrewNoteTakesJack\\.")
# The crew page in Chromium across the application's takes.
list(APPEND CORVALLET_JACK_TESTS "AppCrewPageTakesJack\\." "AppCrewPageKillJack\\.")
# Takes left unfinished on several fusefat drives whose daemons are stopped,
# the application killed and relaunched, or their folders back.
list(APPEND CORVALLET_JACK_TESTS "AppUnfinishedTakesJack\\.")
list(APPEND CORVALLET_JACK_TESTS "AppOSCCrowdTakeJack\\.")
list(APPEND CORVALLET_PEER_TESTS "AppUnfinishedTakesJack\\.")
set(CORVALLET_BROWSER_TESTS "NotesPageBrowser\\." "StageDisplayBrowser\\.")
# The live display window's web view (Qt WebEngine) on the stage display page.
list(APPEND CORVALLET_BROWSER_TESTS "LiveDisplayWindowBrowser\\.")
# The preferences window's help tab (Qt WebEngine) on a file:// documentation tree.
list(APPEND CORVALLET_BROWSER_TESTS "HelpPreferencesTabBrowser\\.")
# The help tab of the running application, as root and without internet (a
# private network namespace).
list(APPEND CORVALLET_BROWSER_TESTS "AppHelpTabBrowser\\.")
list(APPEND CORVALLET_NETNS_TESTS "AppHelpTabBrowser\\." "NotesPageBrowser\\.")
# Crew notes held on the notes page across takes, filed in their own takes.
list(APPEND CORVALLET_BROWSER_TESTS "NotesTakesBrowser\\.")
list(APPEND CORVALLET_NETNS_TESTS "NotesTakesBrowser\\.")
# The crew page held across the running application's takes.
list(APPEND CORVALLET_BROWSER_TESTS "AppCrewPageTakesJack\\." "AppCrewPageKillJack\\.")
list(APPEND CORVALLET_NETNS_TESTS "AppCrewPageTakesJack\\." "AppCrewPageKillJack\\.")
# The stage displays page with screens joining from Chromium.
list(APPEND CORVALLET_BROWSER_TESTS "StageDisplaysManagerViewBrowser\\.")

# The 3-D stage drawn by Qt Quick 3D.
set(CORVALLET_GL_TESTS "StageSceneHostGL\\." "StageReviewPanelGL\\." "StageVisualizerGL\\.")

# The child halves of tests that start their own binary again (a process to
# kill, a second writer, a fresh heap) are named DISABLED_: their parent asks
# for them by name with --gtest_also_run_disabled_tests, and CTest lists them
# as not run (disabled), as gtest's discovery and the suites below do any
# disabled case.

# Cases whose work is a run of exports (encodes: CPU that a loaded machine
# shares out; fourteen clips, sections and reels of one take here) take 60 s
# on a quiet machine and up to half an hour beside two busy loops per core and
# other suites. Their time limit is a hang guard sized to that, not 300 s
# (their cost is in CORVALLET_TEST_SECONDS below).
# The case that ends forty processes while four exports each encode runs them
# one after another, each for as long as six exports take: 7-10 s apiece on
# two processors beside the rest of the suite, more than 300 s in all. The
# case that turns the wheel over every value control during a take walks the
# settings on four displays one after another: 283 s there.
# Cases that count a real-time JACK server's xruns count their window again
# while other programs' real-time work above the clients makes it say
# nothing (another copy of the suite's server among them), for up to three
# minutes: a hang guard sized to that, too.
set(CORVALLET_LONG_TESTS "AppExportSound\\." "AppExportSoundJack\\." "AppRealtimeSoundServerJack\\." "AppUnusedSoundServerJack\\."
    "AppUnfinishedTakesJack\\.TheTakesBeingFinishedHoldNoMoreThanTheirBudget" "ExportEncoderAtExit\\."
    "AppSettingsWheelJack\\.")
# The longest CTest tests (a "Suite.*" test of its suite's cases, or one case
# of a program run a test a case), with the seconds each took in a whole run
# on two processors beside a second run: CTest starts them first, the longest
# first (cost 1000 and their seconds), in the "cpu" and the "jack" slots
# alike, so none of them starts late enough to be the run's tail; the JACK
# cases not named here come after them (1000), the rest after those.
set(CORVALLET_TEST_SECONDS
    "AppExportSoundJack\\..*/theNotesReels=90" "AppExportSound\\..*/theNotesReels=70" "AppExportSoundJack\\.=180"
    "AppExportSound\\.=135" "AppSoundServerRestartJack\\.=200"
    "journey\\.first_hour=130" "Kill/AppUnfinishedTakesJack\\..*/threeUnfinished=115"
    "AppUnfinishedTakesJack\\.EveryLateFinish=115" "AppSoundGapsJack\\.ATakeFinishedLate=40"
    "Kill/AppUnfinishedTakesJack\\..*/twoUnfinished=80" "AppHungFolderJack\\.AShortStall=75"
    "AppLTCInputJack\\.AReturningLTCProgram=65" "Peer/LTCImpaired\\.=55" "AppHungFolderJack\\.AQuitWhile=55"
    "AppSoundGapsJack\\.TheSilenceAStopped=10" "AppHungFolderJack\\.AKillDuring=45"
    "StageDisplayBrowser\\.=40" "AppLTCTakePeer\\.RecordWhenTimecodeRuns=40" "AppHungFolderJack\\.TheNextTake=40"
    "AppSoundGapsJack\\.TheTakesRecordSays=10" "Export/SectionClipHEVCTest\\.=40" "ExportPassesPeer\\.=35"
    "RecordingManagerHungFolderFault\\.=35"
    "ExportSourcesPeer\\.=30" "AppLTCInputJack\\.AProgrammeCapture=15" "Codecs/MovieWriterTwoPass\\.=25"
    "PictureClockPeer\\.=25" "MoviePlayerTest\\.=25" "RTMPPublishingPeer\\.=25" "TimeshiftScrubTest\\.=5"
    "AppWindowsOnScreenX11\\.TheExportSheetOpens=40" "LiveTakeJack\\.=20"
    "PlaybackAudioFeederTest\\.=20" "StackSampler\\.=20" "TakeSyncJack\\.=20"
    "ExportEncoderAtExit\\.=340" "AppSettingsWheelJack\\.=280" "ExportAudioTimelinePeer\\.=25" "ExportPassesPeerReel\\.=20"
    "TakeEncoderAtExit\\.=15")
# The suites whose cases run as a CTest test each rather than as one: a case
# that waits out a real bound (a hung folder's 30 s), or cases that encode,
# each long enough to be a run's tail when they follow each other.
set(CORVALLET_SPLIT_SUITES "Codecs/MovieWriterTwoPass" "RecordingManagerHungFolderFault" "MirrorWriter")
# Cases that count a real-time JACK server's xruns: a take of another test
# process, with no JACK server of its own, runs its threads above this one's
# clients, so CTest runs these with nothing beside them.
set(CORVALLET_ALONE_TESTS "AppRealtimeSoundServerJack\\." "AppUnusedSoundServerJack\\.")
# Cases that load the whole machine twice over themselves (busy processes
# for every processor) to show what a take does beside that load: two at once
# would make it four times over, a load none of them is about, so they take
# turns among themselves (and only among themselves).
set(CORVALLET_BUSY_MACHINE_TESTS
    "AppLTCInputJack\\.OnABusyMachine" "AppLTCTakePeer\\.ATakesTimecodeIsUnbrokenWhileItsLTCPlaysSlowWithNoise"
    "AppKilledTakeJack\\..*twoBusyLoopsPerCore" "CueInputUnprivileged\\.EveryCueOfABurstAtAThousandASecondOnABusyMachine")
# Whether `name` ("Suite.Case", "Prefix/Suite.Case/N") matches one of the
# patterns in the list variable `patterns`.
function(corvallet_test_matches out name patterns)
    set(${out} FALSE PARENT_SCOPE)
    foreach(pattern IN LISTS ${patterns})
        if(name MATCHES "(^|/)${pattern}")
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

# The seconds CORVALLET_TEST_SECONDS gives the CTest test `test` (the first
# pattern its name matches), else empty.
function(corvallet_test_seconds out test)
    set(${out} "" PARENT_SCOPE)
    foreach(entry IN LISTS CORVALLET_TEST_SECONDS)
        string(REGEX MATCH "^(.*)=([0-9]+)$" parsed "${entry}")
        set(pattern "${CMAKE_MATCH_1}")
        set(seconds "${CMAKE_MATCH_2}")
        if(test MATCHES "(^|/)${pattern}")
            set(${out} ${seconds} PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

# corvallet_test_properties(<test> <cases> [GL]): the properties of the CTest
# test that runs the gtest cases `cases` (one case, or a suite's): the labels
# the patterns give any of its cases, its locks, cost and time limit (a hang
# guard: 300 s a case, 2400 s a long one; a suite's cases after its first add
# 120 s each, 2400 s in all at most unless it holds a long one).
function(corvallet_test_properties test cases)
    set(labels "")
    if(ARGV2 STREQUAL "GL")
        list(APPEND labels gl)
    endif()
    set(serial FALSE)
    set(long FALSE)
    set(busy FALSE)
    list(LENGTH cases count)
    foreach(case IN LISTS cases)
        corvallet_test_matches(matched "${case}" CORVALLET_ALONE_TESTS)
        if(matched)
            set(serial TRUE)
        endif()
        corvallet_test_matches(matched "${case}" CORVALLET_LONG_TESTS)
        if(matched)
            set(long TRUE)
        endif()
        corvallet_test_matches(matched "${case}" CORVALLET_BUSY_MACHINE_TESTS)
        if(matched)
            set(busy TRUE)
        endif()
        foreach(kind peer netns jack browser gl)
            string(TOUPPER ${kind} upper)
            corvallet_test_matches(matched "${case}" CORVALLET_${upper}_TESTS)
            if(matched)
                list(APPEND labels ${kind})
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES labels)
    if(NOT labels)
        set(labels unit)
    endif()
    if(long)
        math(EXPR timeout "2400 * ${count}")
    else()
        math(EXPR timeout "300 + 120 * (${count} - 1)")
        if(timeout GREATER 2400)
            set(timeout 2400)
        endif()
    endif()
    set_tests_properties("${test}" PROPERTIES LABELS "${labels}" TIMEOUT ${timeout})
    if(serial)
        set_tests_properties("${test}" PROPERTIES RUN_SERIAL TRUE)
    endif()
    # xvfb-run -a picks a free display number racily: one at a time.
    set(locks "")
    list(FIND labels gl at)
    if(NOT at EQUAL -1)
        list(APPEND locks xvfb)
    endif()
    if(busy)
        list(APPEND locks busy_machine)
    endif()
    if(locks)
        set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK "${locks}")
    endif()
    # The JACK cases run side by side, each program's servers in a /dev/shm
    # of its own. They are among the longest cases: CTest starts them first
    # (in descending cost), so the rest runs beside them instead of after
    # them. A COST set here stays: CTest's measured costs (the build folder's
    # Testing/Temporary/CTestCostData.txt) order only the tests without one.
    # The longest cases of all (CORVALLET_TEST_SECONDS) start before them,
    # longest first, on a clean clone too, where CTest has measured nothing.
    corvallet_test_seconds(seconds "${test}")
    list(FIND labels jack at)
    if(seconds)
        math(EXPR cost "1000 + ${seconds}")
        set_tests_properties("${test}" PROPERTIES COST ${cost})
    elseif(NOT at EQUAL -1)
        set_tests_properties("${test}" PROPERTIES COST 1000)
    endif()
    # scripts/test gives CTest two kinds of slots (its resource file): a JACK
    # case, which mostly waits on its server's cycles (a fifth of a processor),
    # takes a "jack" one, any other case a "cpu" one, so the JACK cases that
    # start first no longer hold the places of the cases that compute. Run
    # without the file, CTest ignores them.
    if(NOT at EQUAL -1)
        set_tests_properties("${test}" PROPERTIES RESOURCE_GROUPS "jack:1")
    else()
        set_tests_properties("${test}" PROPERTIES RESOURCE_GROUPS "cpu:1")
    endif()
endfunction()

# corvallet_label_tests(<tests> [GL]): one CTest test a case (the programs
# whose cases each start the whole application); GL for a program added with
# GL, whose every case draws under Xvfb whatever its suite is called.
function(corvallet_label_tests tests)
    foreach(test IN LISTS tests)
        corvallet_test_properties("${test}" "${test}" ${ARGV1})
    endforeach()
endfunction()

# corvallet_add_suite_tests(<program> <executable> <folder>): one CTest test
# "Suite.*" a suite of the program, its cases run in one process: a process
# start (the loader binding some 170 libraries, most of them FFmpeg's) costs
# more than most cases, and the cases of these programs pass side by side in
# one process as they do when the program is run by hand. The disabled
# cases (the child halves) do not run in their suite's test; a suite of them
# alone is listed as not run. A suite of CORVALLET_SPLIT_SUITES is a CTest
# test a case instead. The program's list of cases is kept beside it until
# it is built again.
function(corvallet_add_suite_tests program executable folder)
    if(NOT EXISTS "${executable}")
        add_test(${program}_NOT_BUILT ${program}_NOT_BUILT)
        return()
    endif()
    set(listed "${folder}/${program}_cases.txt")
    if(NOT EXISTS "${listed}" OR NOT "${listed}" IS_NEWER_THAN "${executable}")
        execute_process(COMMAND "${executable}" --gtest_list_tests WORKING_DIRECTORY "${folder}"
            OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${program} --gtest_list_tests failed (${result}): ${errors}")
        endif()
        file(WRITE "${listed}" "${listing}")
    endif()
    file(READ "${listed}" listing)
    # Semicolons appear only in the listing's comments (parameter values).
    string(REPLACE ";" "" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(suites "")
    set(suite "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( +#.*)?$")
            set(suite "${CMAKE_MATCH_1}")
            list(APPEND suites "${suite}")
            set(cases_${suite} "")
        elseif(suite AND line MATCHES "^  ([A-Za-z0-9_/]+)( +#.*)?$")
            list(APPEND cases_${suite} "${suite}.${CMAKE_MATCH_1}")
        endif()
    endforeach()
    foreach(suite IN LISTS suites)
        if(suite MATCHES "(^|/)DISABLED_")
            continue()
        endif()
        set(run "")
        foreach(case IN LISTS cases_${suite})
            if(NOT case MATCHES "\\.DISABLED_")
                list(APPEND run "${case}")
            endif()
        endforeach()
        set(split FALSE)
        if(run)
            list(FIND CORVALLET_SPLIT_SUITES "${suite}" at)
            if(NOT at EQUAL -1)
                set(split TRUE)
            endif()
        endif()
        if(split)
            foreach(case IN LISTS run)
                add_test("${case}" "${executable}" "--gtest_filter=${case}")
                set_tests_properties("${case}" PROPERTIES WORKING_DIRECTORY "${folder}"
                    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
                corvallet_test_properties("${case}" "${case}")
            endforeach()
            continue()
        endif()
        set(test "${suite}.*")
        add_test("${test}" "${executable}" "--gtest_filter=${suite}.*")
        set_tests_properties("${test}" PROPERTIES WORKING_DIRECTORY "${folder}"
            SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
        if(NOT run)
            set_tests_properties("${test}" PROPERTIES DISABLED TRUE)
            continue()
        endif()
        corvallet_test_properties("${test}" "${run}")
    endforeach()
endfunction()
# The re-encoding export: exports of ffmpeg-made takes read back with ffprobe.
list(APPEND CORVALLET_PEER_TESTS "ExportPassesPeer\\." "ExportPassesPeerReel\\.")
# The cue simulator beside a cue from liblo's oscsend.
list(APPEND CORVALLET_PEER_TESTS "AppSimulateCuesPeer\\.")
# Cue stamps of a real take under a deliberate load, cues sent by oscsend.
list(APPEND CORVALLET_PEER_TESTS "AppCueStampPeer\\.")
# Exports onto a read-only mount and a full tmpfs, each in a private mount namespace.
list(APPEND CORVALLET_PEER_TESTS "ExportRefusedWrite\\.")
# The notes PDF read back by poppler-utils.
list(APPEND CORVALLET_PEER_TESTS "NotesPDFPeer\\.")
# The live notes preferences against the real notes server and curl, and in
# a private network with two dummy links.
list(APPEND CORVALLET_PEER_TESTS "LiveNotesPreferencesPeer\\." "LiveNotesPreferencesNamespace\\.")
# The notes reel sheet driving the real exporter, read back with ffprobe.
list(APPEND CORVALLET_PEER_TESTS "NotesReelSheetPeer\\.")
# The statistics loader over a one-second take made by ffmpeg.
list(APPEND CORVALLET_PEER_TESTS "ProjectStatisticsLoader\\.ARealTake")
# The training token minted by a fake cloud into takes made by ffmpeg.
list(APPEND CORVALLET_PEER_TESTS "TrainerTokenPeer\\." "TrainerCertificationPeer\\." "CallScorecardSheetPeer\\.")
# The picture clock read by Tesseract from takes made by ffmpeg.
list(APPEND CORVALLET_PEER_TESTS "PictureClockPeer\\.")
list(APPEND CORVALLET_PEER_TESTS "AppPlaybackSeams\\.")
# The process' one JACK probe client against a JACK dummy server.
list(APPEND CORVALLET_JACK_TESTS "JackProbeClientJack\\." "CaptureSessionJack\\." "CaptureSessionJackLetGo\\.")
# A process ending while a JACK client's open waits on a stopped dummy server.
list(APPEND CORVALLET_JACK_TESTS "JackCallAtExitJack\\.")
# The test servers' support: the registry slots killed servers leave (in a
# mount and IPC namespace of its own), a server's /dev/shm, which is not the
# machine's, and a test client closed on a stalled server.
list(APPEND CORVALLET_JACK_TESTS "JackTestServerRegistry\\." "JackTestServerPrivacy\\." "JackTestClientClose\\.")
# How a JACK client's own threads take a cancel, on the dummy server.
list(APPEND CORVALLET_JACK_TESTS "JackStartedThreadCancelJack\\.")
list(APPEND CORVALLET_JACK_TESTS "JackSweptNotificationThreadJack\\.")
# The director chasing LTC played by a JACK client of the dummy server.
list(APPEND CORVALLET_JACK_TESTS "AppDirectorScreenJack\\.")
# Fixture bodies of a crafted rig in the 3-D stage (drawn in the GL program).
list(APPEND CORVALLET_GL_TESTS "StageSceneHostBodies\\.")
# Live streaming against nginx's RTMP module, srt-live-transmit and ffprobe.
list(APPEND CORVALLET_PEER_TESTS "RTMPPublishingPeer\\." "SRTListenerPeer\\.")
list(APPEND CORVALLET_PEER_TESTS "AppNewShowPeer\\.")
# The new-show wizard pages on a JACK dummy server (meter, LTC, MIDI Show Control).
list(APPEND CORVALLET_JACK_TESTS "NewShowViewJack\\.")
# The new-show wizard's timecode page on sACN multicast.
list(APPEND CORVALLET_NETNS_TESTS "NewShowTimecodeNetns\\.")
# The link pages against oscdump and oscsend; the stage messages window
# against curl.
list(APPEND CORVALLET_PEER_TESTS "LinkPagesPeer\\." "StageDisplayMessagesPeer\\.")
# The audio settings views over an audio setup on a JACK dummy server.
list(APPEND CORVALLET_JACK_TESTS "AudioViewsJack\\.")
# Every value control of the running application's settings under the X wheel during a take from the JACK dummy server.
list(APPEND CORVALLET_JACK_TESTS "AppSettingsWheelJack\\.")
# The crew monitor joining a host a real avahi-daemon found, in private namespaces.
list(APPEND CORVALLET_NETNS_TESTS "AppCrewMonitorAvahi\\.")
# The live notes server of the running application advertised over its own Avahi daemon.
list(APPEND CORVALLET_NETNS_TESTS "AppNotesServerAvahi\\.")
# The network interface watcher against the kernel's messages.
list(APPEND CORVALLET_NETNS_TESTS "NetworkInterfaceWatcherNetns\\.")
list(APPEND CORVALLET_NETNS_TESTS "LiveNotesPreferencesNetns\\.")
# The running application's crew addresses over links of a private namespace.
list(APPEND CORVALLET_NETNS_TESTS "AppShareHostNetns\\.")
# The real application on an X server of its own, its launcher closed through the window system.
list(APPEND CORVALLET_GL_TESTS "AppLauncherCloseX11\\.")
# Remote commands sent back to back to a take the running application records from the JACK dummy server.
list(APPEND CORVALLET_JACK_TESTS "AppRemoteControlJack\\.")
# Clips, sections, Export all and notes reels of takes the running application
# recorded with no sound device and from the JACK dummy server, read by ffprobe.
list(APPEND CORVALLET_PEER_TESTS "AppExportSound\\." "AppExportSoundJack\\.")
list(APPEND CORVALLET_JACK_TESTS "AppExportSoundJack\\.")
# The running application's take across a paused and a restarted JACK dummy server, read back with ffmpeg.
list(APPEND CORVALLET_JACK_TESTS "AppSoundServerRestartJack\\." "AppSoundServerStallJack\\." "JackCaptureOutage\\.")
list(APPEND CORVALLET_PEER_TESTS "AppSoundServerRestartJack\\." "AppSoundServerStallJack\\.")
# Takes beside a paused JACK dummy server, read back with ffmpeg and ffprobe.
list(APPEND CORVALLET_JACK_TESTS "AppSoundGapsJack\\." "TakeSyncJack\\.")
# The camera's drops during a take kept in its record, read back from the disk.
list(APPEND CORVALLET_JACK_TESTS "AppCameraDropsJack\\." "AppCameraDropsNextTakeJack\\.")
# Takes while the JACK server of their programme sound stands stopped, read back from the disk.
list(APPEND CORVALLET_JACK_TESTS "AppPictureBesideStoppedJack\\.")
list(APPEND CORVALLET_PEER_TESTS "TakeSyncJack\\.")
list(APPEND CORVALLET_BUSY_MACHINE_TESTS "TakeSyncJack\\.")
# One of them into a recording folder on fusefat whose daemon is stopped at the Stop.
list(APPEND CORVALLET_PEER_TESTS "AppSoundGapsJack\\.")
# The PulseAudio inputs against a PulseAudio server of the test's own.
list(APPEND CORVALLET_PEER_TESTS "CaptureSessionPulse\\." "CaptureSessionPulseOutage\\." "CoreAudioCapturePulse\\." "RtAudioPulseListing\\." "CaptureSessionAlsa\\.")
# The running application's takes across a restarted, a standing and a sink-less PulseAudio server, read back with ffmpeg.
list(APPEND CORVALLET_PEER_TESTS "AppPulseServer\\.")
