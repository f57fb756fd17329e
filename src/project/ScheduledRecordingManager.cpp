/*
 * Starts and stops takes by the stored schedule. A repeating timer calls tick(), which works out
 * the current slot; a start then goes through checkDiskThen() to the disk queue and comes back to
 * the main thread in continueStart(), which checks again, readies the project, applies the session
 * and raises the record request. The answer to the launch prompt joins the same path with fewer
 * checks. m_startedBySchedule marks a take as the schedule's own, and m_declinedSlotKey holds the
 * one slot occurrence that must not start again. Nothing starts before attach() has been called.
 */
#include "project/ScheduledRecordingManager.h"

#include "appstate/AppState.h"
#include "appstate/EncoderRestartState.h"
#include "appstate/StopReason.h"
#include "foundation/AppPaths.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/Timer.h"
#include "foundation/UserDefaults.h"
#include "log/AppLog.h"
#include "model/RecordText.h"
#include "model/SessionType.h"
#include "recording/ScheduleCalendar.h"
#include "recording/SleepBlocker.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

const QString kScheduleCategory = QStringLiteral("schedule");
// For this long after an edit tick() starts nothing, so a half-made change cannot set off a take.
constexpr auto kScheduleEditHoldOff = std::chrono::seconds(20);
constexpr auto kScheduleProjectRecheck = std::chrono::seconds(8);
constexpr auto kScheduleProjectOpenLimit = std::chrono::seconds(60);
constexpr qint64 kScheduleKeepAwakeAheadSeconds = 43'200;
// In minutes, for repeating slots: one of 720 minutes may start a take, one of 721 may not.
constexpr qint64 kScheduleLongestStartingSlot = 720;

QString scheduleQuoted(const QString& text)
{
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

// The start minute is inside, the stop minute is not. A slot whose stop is not after its start
// runs past midnight: 22:00 to 02:00 is 1320 to 120, so 1380 and 60 are inside and 120 is outside.
// Equal start and stop cover the whole day.
bool scheduleSlotContains(qint64 start, qint64 stop, qint64 minute)
{
    return start < stop ? (start <= minute && minute < stop) : (minute >= start || minute < stop);
}

}  // namespace

ScheduledRecordingManager::ScheduledRecordingManager(Options options, QObject* parent)
    : QObject(parent),
      m_defaults(options.defaults ? *options.defaults : UserDefaults::standard()),
      m_scheduler(options.mainScheduler ? *options.mainScheduler : mainThreadScheduler()),
      m_wallClock(options.wallClock ? std::move(options.wallClock) : [] { return QDateTime::currentDateTime(); }),
      m_zone(options.zone.value_or(QTimeZone::systemTimeZone())),
      m_freeBytes(options.freeBytes ? std::move(options.freeBytes) : [](const QString& folder) -> qint64 {
          // A missing folder counts as no free space, which makes a start from tick() fail its
          // disk check.
          if (folder.isEmpty() || !QFileInfo::exists(folder))
              return 0;
          return std::max<qint64>(0, AppPaths::freeSpaceForImportantUsage(folder).value_or(0));
      }),
      m_fileExists(options.fileExists ? std::move(options.fileExists)
                                      : [](const QString& path) { return QFileInfo::exists(path); })
{
    if (options.diskQueue) {
        m_diskQueue = options.diskQueue;
    } else {
        m_ownDiskQueue = std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.schedule"));
        m_diskQueue = m_ownDiskQueue.get();
    }
    m_keepAwake = std::make_unique<SleepBlocker>(false, QStringLiteral("Corvallet scheduled recording due"),
                                                 options.powerAssertions);
    // Comes last because loading reads the defaults, the clock and the zone set above.
    m_schedule = loadSchedule();
}

// The flag goes down first, so an answer already posted to the main thread returns before it
// touches a member. A queue handed in through the options is not drained here; its jobs work on
// copies and a weak reference to the flag. They also hold a bare pointer to the scheduler, which
// must therefore outlive them.
ScheduledRecordingManager::~ScheduledRecordingManager()
{
    *m_alive = false;
    m_timer.reset();
    QObject::disconnect(m_recordingStartConnection);
    // An own queue drains here; its answers find the manager gone.
    m_ownDiskQueue.reset();
}

QDateTime ScheduledRecordingManager::now() const
{
    return m_wallClock();
}

std::chrono::nanoseconds ScheduledRecordingManager::monotonic() const
{
    return m_scheduler.clock().now();
}

// ---- Storage ----

RecordingSchedule ScheduledRecordingManager::loadSchedule() const
{
    // Missing data, bad JSON, a value that is no object and an object that fromJson() rejects all
    // give the default schedule. The stored value stays until the next saveSchedule().
    const QDateTime t = now();
    const std::optional<QByteArray> data = m_defaults.dataValue(scheduleKey);
    if (!data)
        return RecordingSchedule::defaultSchedule(t, m_zone);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return RecordingSchedule::defaultSchedule(t, m_zone);
    auto decoded = RecordingSchedule::fromJson(document.object(), t, m_zone);
    if (!decoded)
        return RecordingSchedule::defaultSchedule(t, m_zone);
    return *decoded;
}

void ScheduledRecordingManager::saveSchedule()
{
    m_defaults.set(scheduleKey, QJsonDocument(m_schedule.toJson()).toJson(QJsonDocument::Compact));
}

void ScheduledRecordingManager::editSchedule(const RecordingSchedule& schedule)
{
    m_schedule = schedule;
    emit scheduleChanged();
    m_lastScheduleEdit = monotonic();
    saveSchedule();
    updateKeepAwake();
}

// ---- Attachment and timer ----

void ScheduledRecordingManager::attach(AppState& appState)
{
    // May be called again: the new timer replaces the old one, and the old connection is cut
    // before a new one is made, so changes are not handled twice.
    m_appState = &appState;
    m_attached = true;
    startTimer();
    updateKeepAwake();
    QObject::disconnect(m_recordingStartConnection);
    m_recordingStartConnection = QObject::connect(
        &appState, &AppState::isRecordingChanged, this,
        [this, last = appState.isRecording()]() mutable {
            if (!m_appState)
                return;
            // Only a real change from not recording to recording counts, and only for a take the
            // schedule asked for. tick() needs this mark to tell a take that ended from a request
            // that never became one.
            const bool recording = m_appState->isRecording();
            if (recording == last)
                return;
            last = recording;
            if (recording && m_startedBySchedule)
                m_scheduledTakeSeenRecording = true;
        });
    // Launched inside a slot: the operator decides before anything starts.
    if (currentSlotKey()) {
        // Until answerLaunchPrompt() clears this, tick() does nothing but the keep-awake update,
        // and the answer of a tick's disk check is dropped.
        m_awaitingLaunchAck = true;
        setLaunchPrompt(true);
    }
}

void ScheduledRecordingManager::startTimer()
{
    m_timer = std::make_unique<Timer>(m_scheduler);
    m_timer->scheduleRepeating(tickPeriod, bindWeak(this, [](ScheduledRecordingManager& self) { self.tick(); }));
}

void ScheduledRecordingManager::setLaunchPrompt(bool on)
{
    if (m_launchPrompt == on)
        return;
    m_launchPrompt = on;
    emit launchPromptChanged();
}

void ScheduledRecordingManager::clearSkippedSlotMessage()
{
    if (!m_skippedSlotMessage)
        return;
    m_skippedSlotMessage.reset();
    emit skippedSlotMessageChanged();
}

bool ScheduledRecordingManager::isTakeBusy() const
{
    return m_appState && (m_appState->isRecording() || m_appState->isFinalizingRecording());
}

// ---- Calendar ----

std::optional<ScheduledSession> ScheduledRecordingManager::currentSession(const QDateTime& t) const
{
    if (m_schedule.mode != ScheduleMode::dates)
        return std::nullopt;
    for (const ScheduledSession& session : m_schedule.sessions)
        if (session.contains(t, m_zone))
            return session;
    return std::nullopt;
}

std::optional<QString> ScheduledRecordingManager::currentSlotKey() const
{
    // Names one occurrence of a slot, so that declining it does not decline the next one. In dates
    // mode the key holds the session's ID. Otherwise it is the day of the year on which the slot
    // began, then its index in the list: slot 1 from 22:00 to 02:00 gives "5-1" on the evening of
    // 5 January and still "5-1" at 01:00 on 6 January.
    if (!m_schedule.enabled)
        return std::nullopt;
    const QDateTime t = now();
    if (m_schedule.mode == ScheduleMode::dates) {
        if (const auto session = currentSession(t))
            return QStringLiteral("session-") + session->id.toString(QUuid::WithoutBraces).toUpper();
        return std::nullopt;
    }
    if (t < m_schedule.startDate || t > m_schedule.endDate)
        return std::nullopt;
    const qint64 minute = ScheduleCalendar::minuteOfDay(t, m_zone);
    for (qsizetype index = 0; index < m_schedule.timeSlots.size(); ++index) {
        const TimeSlot& slot = m_schedule.timeSlots[index];
        const qint64 start = slot.startMinuteOfDay();
        const qint64 stop = slot.stopMinuteOfDay();
        if (!scheduleSlotContains(start, stop, minute))
            continue;
        const QDate today = ScheduleCalendar::day(t, m_zone);
        QDate day = today;
        if (start >= stop && minute < stop) {
            const QDate yesterday = today.addDays(-1);
            if (yesterday.isValid())
                day = yesterday;
        }
        if (m_schedule.weekdays.count(ScheduleCalendar::weekday(day)) == 0)
            return std::nullopt;
        const int ordinal = day.isValid() ? day.dayOfYear() : 0;
        return QString::number(ordinal) + QLatin1Char('-') + QString::number(index);
    }
    return std::nullopt;
}

ScheduledRecordingManager::SlotState ScheduledRecordingManager::slotState(const QDateTime& t) const
{
    // Answers whether t is inside a slot, whether a take may start now and how long the slot still
    // runs. A dated session may start at any moment up to its end. For repeating slots every match
    // adds to the answer, and the longest remaining time wins. Callers check the enabled switch
    // themselves.
    SlotState state;
    if (m_schedule.mode == ScheduleMode::dates) {
        state.session = currentSession(t);
        if (state.session) {
            state.inSlot = true;
            state.mayStart = true;
            state.remainingMinutes = state.session->remainingMinutes(t, m_zone);
        }
        return state;
    }
    const qint64 minute = ScheduleCalendar::minuteOfDay(t, m_zone);
    const QDate today = ScheduleCalendar::day(t, m_zone);
    for (const TimeSlot& slot : m_schedule.timeSlots) {
        const qint64 start = slot.startMinuteOfDay();
        const qint64 stop = slot.stopMinuteOfDay();
        if (!scheduleSlotContains(start, stop, minute))
            continue;
        const bool pastMidnight = start >= stop;
        const QDate startDay = pastMidnight && minute < stop ? today.addDays(-1) : today;
        if (!startDay.isValid() || !m_schedule.isActiveDay(startDay, m_zone))
            continue;
        state.inSlot = true;
        // 22:00 to 02:00 is 120 + 1440 - 1320 = 240 minutes.
        const qint64 length = pastMidnight ? stop + 1440 - start : stop - start;
        // No take starts in the part after midnight, so a slot missed in the evening is not picked
        // up at 01:00; a take already running goes on, since inSlot stays true.
        if (length <= kScheduleLongestStartingSlot && (!pastMidnight || minute >= stop))
            state.mayStart = true;
        // At 23:00 a stop at 02:00 lies in the next day: 1560 - 1380 = 180 minutes remain. At
        // 01:00 it is 120 - 60 = 60.
        const qint64 end = minute >= stop ? stop + 1440 : stop;
        state.remainingMinutes = std::max(state.remainingMinutes, end - minute);
    }
    return state;
}

// ---- The tick ----

void ScheduledRecordingManager::tick()
{
    const auto finish = qScopeGuard([this] { updateKeepAwake(); });
    if (!m_appState || m_awaitingLaunchAck || !m_schedule.enabled)
        return;
    AppState& state = *m_appState;
    // The hold-off does not apply while recording, so the end of a slot still stops its take just
    // after an edit.
    if (!state.isRecording() && m_lastScheduleEdit && monotonic() - *m_lastScheduleEdit < kScheduleEditHoldOff)
        return;

    const QDateTime t = now();
    const SlotState slot = slotState(t);

    // No take is running or finishing, so the scheduled one, if there was one, is over. If it
    // really recorded, the slot goes on and no encoder restart is under way, the slot is declined;
    // otherwise a take stopped by hand would start again at the next tick. The marks are cleared
    // in each case.
    if (!state.isRecording() && !state.isFinalizingRecording()) {
        if (m_startedBySchedule && slot.inSlot && m_scheduledTakeSeenRecording &&
            state.encoderRestart().kind() == EncoderRestartState::Kind::idle) {
            m_declinedSlotKey = currentSlotKey();
            applog::info(kScheduleCategory,
                         QStringLiteral("The scheduled take ended inside its slot; not starting another one in this slot"));
        }
        m_startedBySchedule = false;
        m_scheduledTakeSeenRecording = false;
    }

    if (slot.inSlot) {
        // Each tick in a slot comes here, so repeats must be held back: by the declined key, then
        // by the flag that allows one disk check at a time.
        if (isTakeBusy() || !slot.mayStart)
            return;
        const std::optional<QString> key = currentSlotKey();
        if (m_declinedSlotKey && key && *m_declinedSlotKey == *key)
            return;
        // The disk check's answer continues the start (continueTickStart).
        if (!m_diskCheckInFlight)
            checkDiskThen(slot.session, StartPath::tick);
        return;
    }

    // Outside every slot the decline is dropped. The key of a repeating slot has no year in it, so
    // it must not live on to the same day next year.
    m_declinedSlotKey.reset();
    // A take started by hand has no mark and runs on past the slot.
    if (state.isRecording() && m_startedBySchedule) {
        // A refusal is the state's to report; the schedule does not ask again
        // for this take.
        state.submitStopRequest(StopReason::scheduledEnd(), QString(), __FILE__, __LINE__);
        m_startedBySchedule = false;
        m_scheduledTakeSeenRecording = false;
    }
}

QString ScheduledRecordingManager::projectPathFor(const std::optional<ScheduledSession>& session) const
{
    if (m_schedule.mode == ScheduleMode::dates)
        return session ? trimmedText(session->projectPath) : QString();
    return trimmedText(m_schedule.projectPath);
}

QUrl ScheduledRecordingManager::standardisedFile(const QString& path)
{
    // Absolute and without "." or ".." parts, so that two such spellings of one path compare equal
    // in prepareProject().
    return QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

void ScheduledRecordingManager::checkDiskThen(const std::optional<ScheduledSession>& session, StartPath path)
{
    // File look-ups can block, so they run on the queue, where the job uses its copies and no
    // member. The project path it was asked for travels along, so continueStart() can see whether
    // the schedule has changed meanwhile.
    if (!m_appState)
        return;
    const QString folder = m_appState->recordingFolder().toLocalFile();
    const QString projectPath = projectPathFor(session);
    const QString target = projectPath.isEmpty() ? QString() : standardisedFile(projectPath).toLocalFile();
    m_diskCheckInFlight = true;
    Scheduler* scheduler = &m_scheduler;
    std::weak_ptr<bool> alive = m_alive;
    ScheduledRecordingManager* self = this;
    m_diskQueue->async([scheduler, alive, self, folder, projectPath, target, path, freeBytes = m_freeBytes,
                        fileExists = m_fileExists] {
        DiskFacts facts;
        if (path == StartPath::tick)
            facts.freeBytes = freeBytes(folder);
        facts.projectExists = !target.isEmpty() && fileExists(target);
        scheduler->post([alive, self, path, projectPath, facts] {
            // Runs on the main thread, where the manager is destroyed.
            const auto living = alive.lock();
            if (!living || !*living)
                return;
            // Cleared first, because continueStart() may ask for another check and set it again.
            self->m_diskCheckInFlight = false;
            self->continueStart(path, projectPath, facts);
        });
    });
}

void ScheduledRecordingManager::continueStart(StartPath path, const QString& projectPath, const DiskFacts& facts)
{
    const auto finish = qScopeGuard([this] { updateKeepAwake(); });
    if (!m_appState)
        return;
    if (path == StartPath::launchAnswer) {
        // The operator's start answer skips the may-start, declined-slot and
        // disk checks.
        if (m_appState->isRecording())
            return;
        const std::optional<ScheduledSession> session = currentSession(now());
        // The project was changed while the check ran: what is known about the file belongs to the
        // old path, so the check is made again.
        if (projectPathFor(session) != projectPath) {
            checkDiskThen(session, path);
            return;
        }
        if (!prepareProject(session, facts.projectExists))
            return;
        applySession(session);
        raiseRecord();
        return;
    }

    // What held when the check was asked must still hold.
    if (m_awaitingLaunchAck || !m_schedule.enabled || isTakeBusy() || m_startedBySchedule)
        return;
    const SlotState slot = slotState(now());
    if (!slot.inSlot || !slot.mayStart)
        return;
    const std::optional<QString> key = currentSlotKey();
    if (m_declinedSlotKey && key && *m_declinedSlotKey == *key)
        return;
    if (projectPathFor(slot.session) != projectPath) {
        checkDiskThen(slot.session, path);
        return;
    }

    // Example: 18,000,000,000 free bytes at 2,500,000 bytes a second hold 7,200 seconds. A slot
    // with 180 minutes left needs 10,800, so the start is given up and the message says 120 and
    // 180 minutes. A rate of 0 counts as no room. With no minutes left the check is passed over.
    const qint64 neededSeconds = slot.remainingMinutes * 60;
    if (neededSeconds > 0) {
        const double bytesPerSecond = m_appState->estimatedRecordingBytesPerSecond(1920, 1080);
        const double available = bytesPerSecond > 0 ? double(facts.freeBytes) / bytesPerSecond : 0.0;
        if (available < double(neededSeconds)) {
            const QString held = QString::number(qint64(std::trunc(available / 60.0)));
            const QString needed = QString::number(neededSeconds / 60);
            applog::error(kScheduleCategory,
                          QStringLiteral("Scheduled record skipped, disk holds ~") + held +
                              QStringLiteral("m but the slot needs ~") + needed +
                              QStringLiteral("m at the current codec/quality."),
                          true);
            // Declining the slot keeps the message from coming back at every tick.
            m_declinedSlotKey = key;
            m_skippedSlotMessage =
                QStringLiteral("The scheduled recording did not start. The recording drive holds about ") + held +
                QStringLiteral(" minutes at the current codec and quality, but this slot needs about ") + needed +
                QStringLiteral(". Free up space or choose another recording folder, then start recording by hand.");
            emit skippedSlotMessageChanged();
            return;
        }
    }
    // False means that the project is still opening; a later tick starts over with a new disk
    // check.
    if (!prepareProject(slot.session, facts.projectExists))
        return;
    // Applied before the request, so the take begins with its type, number, show and layout in
    // place.
    applySession(slot.session);
    raiseRecord();
}

void ScheduledRecordingManager::raiseRecord()
{
    m_appState->raiseRequest(RaisedRequest::record, __FILE__, __LINE__);
    m_startedBySchedule = true;
}

// True means record now, false means wait. It is called again on each attempt, and
// m_projectSwitchStartedAt remembers between calls that an opening has been asked for. Every true
// result clears it, so the next switch begins anew. A project that is missing or too slow does not
// cost the take, which then goes into the open project.
bool ScheduledRecordingManager::prepareProject(const std::optional<ScheduledSession>& session, bool projectExists)
{
    const QString path = projectPathFor(session);
    if (path.isEmpty()) {
        m_projectSwitchStartedAt.reset();
        return true;
    }
    const QUrl target = standardisedFile(path);
    std::optional<QUrl> current;
    if (const std::optional<QUrl> open = currentProjectURL(); open && open->isLocalFile())
        current = standardisedFile(open->toLocalFile());
    if (current && *current == target) {
        m_projectSwitchStartedAt.reset();
        return true;
    }
    if (!projectExists) {
        applog::error(kScheduleCategory,
                      QStringLiteral("Scheduled session points at a project that isn't there, ") +
                          target.toLocalFile() + QStringLiteral(". Recording into the project that's already open."),
                      true);
        m_projectSwitchStartedAt.reset();
        return true;
    }
    const QString fileName = QFileInfo(target.toLocalFile()).fileName();
    // Asked for once; later calls find the time set and only wait. The extra tick 8 seconds on
    // tries again apart from the repeating timer.
    if (!m_projectSwitchStartedAt) {
        applog::info(kScheduleCategory,
                     QStringLiteral("Scheduled session, opening project ") + scheduleQuoted(fileName) +
                         QLatin1Char('.'));
        emit projectOpenRequested(target);
        m_projectSwitchStartedAt = monotonic();
        m_scheduler.schedule(kScheduleProjectRecheck,
                             bindWeak(this, [](ScheduledRecordingManager& self) { self.tick(); }));
        return false;
    }
    if (monotonic() - *m_projectSwitchStartedAt < kScheduleProjectOpenLimit)
        return false;
    applog::error(kScheduleCategory,
                  scheduleQuoted(fileName) +
                      QStringLiteral(" didn't finish opening in 60s. Recording into the project that's already open."),
                  true);
    m_projectSwitchStartedAt.reset();
    return true;
}

void ScheduledRecordingManager::applySession(const std::optional<ScheduledSession>& session)
{
    if (!m_appState)
        return;
    AppState& state = *m_appState;
    // Pending values are cleared, or a label or number left by an earlier session would go with
    // this take.
    if (!session) {
        state.setSessionType(m_schedule.sessionType);
        state.pendingCustomTypeLabel.reset();
        state.pendingSessionNumber.reset();
        return;
    }
    state.setSessionType(session->sessionType);
    const QString custom = session->customType ? trimmedText(*session->customType) : QString();
    state.pendingCustomTypeLabel = custom.isEmpty() ? std::nullopt : std::optional<QString>(custom);
    state.pendingSessionNumber =
        session->sessionNumber ? std::optional<int>(int(*session->sessionNumber)) : std::nullopt;
    // An empty show name or layout name leaves the present one as it is.
    const QString showName = trimmedText(session->showName);
    if (!showName.isEmpty())
        state.setShowName(showName);  // stores it as well
    const QString layoutName = trimmedText(session->layoutName);
    if (layoutName.isEmpty())
        return;
    OverlayLayoutLibrary library = state.overlayLayoutLibrary();
    // Case is ignored, and the first match is used. Without a match the settings made above stay
    // in force.
    const auto preset = std::find_if(library.presets.cbegin(), library.presets.cend(), [&](const auto& candidate) {
        return candidate.name.compare(layoutName, Qt::CaseInsensitive) == 0;
    });
    if (preset == library.presets.cend()) {
        applog::error(kScheduleCategory,
                      QStringLiteral("Scheduled session asked for overlay layout ") + scheduleQuoted(layoutName) +
                          QStringLiteral(" but no layout with that name exists, keeping the current one."),
                      true);
        return;
    }
    library.selectedPresetID = preset->id;
    state.setOverlayLayoutLibrary(library);  // stores and saves it
}

// ---- Launch prompt ----

void ScheduledRecordingManager::answerLaunchPrompt(bool record)
{
    const auto finish = qScopeGuard([this] { updateKeepAwake(); });
    // Ending the wait lets tick() work again. A refusal declines the present slot; if it has ended
    // meanwhile, there is no key and nothing is declined.
    setLaunchPrompt(false);
    m_awaitingLaunchAck = false;
    if (!record || !m_appState) {
        m_declinedSlotKey = currentSlotKey();
        return;
    }
    if (m_appState->isRecording())
        return;
    checkDiskThen(currentSession(now()), StartPath::launchAnswer);
}

// ---- Keep awake and summary ----

void ScheduledRecordingManager::updateKeepAwake()
{
    // Three reasons keep the machine awake: a slot is running, even a declined one; a scheduled
    // take is still recording after its slot; or the next start is at most 12 hours (43,200
    // seconds) away.
    bool keep = false;
    if (m_schedule.enabled) {
        if (currentSlotKey()) {
            keep = true;
        } else if (m_startedBySchedule && m_appState && m_appState->isRecording()) {
            keep = true;
        } else {
            const QDateTime t = now();
            const std::optional<QDateTime> next = m_schedule.nextStart(t, m_zone);
            keep = next && t.secsTo(*next) <= kScheduleKeepAwakeAheadSeconds;
        }
    }
    m_keepAwake->setActive(keep);
}

std::optional<QString> ScheduledRecordingManager::nextStartSummary() const
{
    if (!m_schedule.enabled)
        return std::nullopt;
    const QDateTime t = now();
    if (m_schedule.mode == ScheduleMode::dates) {
        QList<ScheduledSession> sessions = m_schedule.sessions;
        ScheduledSession::sortByStart(sessions, m_zone);
        for (const ScheduledSession& session : sessions) {
            const std::optional<QDateTime> start = session.startMoment(m_zone);
            // A session that has begun is passed over, so the text names the next start and not
            // the running one.
            if (!start || *start <= t)
                continue;
            const QDateTime local = start->toTimeZone(m_zone);
            const bool today = ScheduleCalendar::day(*start, m_zone) == ScheduleCalendar::day(t, m_zone);
            const QString when = today ? QStringLiteral("Today ") + QLocale().toString(local, QStringLiteral("HH:mm"))
                                       : QLocale().toString(local, QStringLiteral("ddd d MMM HH:mm"));
            const QString showName = trimmedText(session.showName);
            const QString typeLabel = shortLabel(session.sessionType);
            const QString label = showName.isEmpty() ? typeLabel : showName + QStringLiteral(" \u00B7 ") + typeLabel;
            return QStringLiteral("Next: ") + when + QStringLiteral(", ") + label;
        }
        return std::nullopt;
    }
    // The empty check also guards ordered.first() below, which needs an element.
    if (m_schedule.timeSlots.isEmpty() || t > m_schedule.endDate)
        return std::nullopt;
    QList<TimeSlot> ordered = m_schedule.timeSlots;
    TimeSlot::sortByStart(ordered);
    const qint64 minute = ScheduleCalendar::minuteOfDay(t, m_zone);
    // With slots at 09:00 and 19:30, 10:00 gives 19:30; at 20:00 none is later and the choice
    // wraps round to 09:00.
    const auto later = std::find_if(ordered.cbegin(), ordered.cend(),
                                    [minute](const TimeSlot& slot) { return slot.startMinuteOfDay() > minute; });
    const TimeSlot& next = later != ordered.cend() ? *later : ordered.first();
    return QStringLiteral("Next: %1:%2")
        .arg(next.startHour, 2, 10, QLatin1Char('0'))
        .arg(next.startMinute, 2, 10, QLatin1Char('0'));
}

}  // namespace corvallet
