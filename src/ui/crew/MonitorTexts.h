#pragma once

#include "shared-client/ChatMessage.h"
#include "shared-client/ServerState.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The crew monitor's texts and derived lists: plain functions of the show
// state the host sent, so the views only draw what these return.
namespace corvallet::monitor {

// Seconds as "m:ss" below an hour, "h:mm:ss" from an hour (whole seconds).
QString clockText(double seconds);
// "940 ms" below 0.95 s, "1.0 s" from there.
QString latencyText(double seconds);
// Time since the lighting cue at `now`: "+m:ss" (minutes not capped).
QString sinceCueText(double changedAt, double now);
// The large cue: the cue part of the lighting cue, or "—".
QString cueNumber(const QString& lightingCue);
QString cueLabel(const QString& lightingCue);

// The header's session badge (the show number beside the session name).
QString sessionBadge(const CorvalletKit::ServerState& state);
// What the header says of a state the host sent stale (its main thread too
// busy to make a new one): "Showing the recording computer's state as of
// 21:04:12: it is busy", at the time the host made it (this computer's
// local time); "" for a current state.
QString busyHostText(const CorvalletKit::ServerState& state);
// The phase clock of the show state at wall time `now`.
QString phaseClock(const CorvalletKit::ServerState& state, double now);
bool intervalOverrun(const CorvalletKit::ServerState& state, double now);
// The phases that show a clock in the header ("preshow", "act", "interval", "finished").
bool phaseHasClock(const QString& phase);

// A colour text of the host: six hex digits with or without "#"; none otherwise.
std::optional<QColor> hostColor(const QString& text);

// A department key titled: the host's label, else each word capitalised.
QString departmentTitle(const QString& key, const QHash<QString, QString>& labels);
// The distinct non-empty departments in order of first occurrence.
QStringList notesDepartments(const QList<CorvalletKit::RemoteNote>& notes);
QStringList chatDepartments(const QList<CorvalletKit::ChatMessage>& messages);
// The composer's departments: the keys of the colour table in order, else "general".
QStringList composerDepartments(const CorvalletKit::ServerState& state);
// Notes of `notes` of department `filter` (main or extra); all without a filter.
QList<CorvalletKit::RemoteNote> filteredNotes(const QList<CorvalletKit::RemoteNote>& notes,
                                              const std::optional<QString>& filter);

// The mention being typed: the text after the last "@" when it holds no space.
std::optional<QString> mentionQuery(const QString& draft);
// Up to six people and "#departments" for a mention query: names present,
// then earlier authors, never `myName` (any case), then the department keys.
QStringList mentionSuggestions(const QString& query, const CorvalletKit::ServerState& state,
                               const QList<CorvalletKit::ChatMessage>& messages, const QString& myName);
// The draft with its mention query replaced by the suggestion's first word.
QString applyMention(const QString& draft, const QString& suggestion);

}  // namespace corvallet::monitor
