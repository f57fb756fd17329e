#pragma once

// The settings keys of this library in the user defaults, one constant per
// key. Every layer that reads or writes one of them includes this header
// rather than spelling the key again; a key ending in "." is a prefix that a
// name or an id completes. The stored names never change.
namespace corvallet::NotesServerSettingsKeys {

inline constexpr const char* allowRecord = "corvallet.notes.allowRecord";
inline constexpr const char* enabled = "corvallet.notes.enabled";
inline constexpr const char* hostAddress = "corvallet.notes.hostAddress";
inline constexpr const char* pin = "corvallet.notes.pin";
inline constexpr const char* pinSet = "corvallet.notes.pinSet";
// What the PIN guard's budget held and the stations it is shared among, as
// last changed (NotesPinGuard::saved), and when.
inline constexpr const char* pinBudget = "corvallet.notes.pinBudget";
inline constexpr const char* port = "corvallet.notes.port";
// The ids of the crew notes deleted on this computer, oldest first (at most
// Limits::maxDeletedNoteIds), so a relaunch still answers a resend of one
// deleted.
inline constexpr const char* deletedNotes = "corvallet.notes.deletedNotes";
// The records (their movies) each of those was deleted from, "id<TAB>movie",
// one entry a record, for the ids deleted while a record was open.
inline constexpr const char* deletedNoteRecords = "corvallet.notes.deletedNoteRecords";

}  // namespace corvallet::NotesServerSettingsKeys
