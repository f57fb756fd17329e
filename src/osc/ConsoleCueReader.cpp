/*
 * Turns OSC messages from lighting consoles into cues: readLocked tries the grandMA3, page and Eos
 * forms in turn, and the first that takes a message ends the search. What messages tell of the
 * desk is remembered and fills gaps in later cues through completeLocked. Results go straight to
 * the hooks, or into a Collected while m_collecting is set, for deliver to pass on later. Methods
 * ending in Locked need m_lock held by the caller. While m_readingStranger is set, detected
 * values, kept names and waiting Eos data stay unchanged.
 */
#include "osc/ConsoleCueReader.h"

#include "foundation/NumberText.h"
#include "osc/ConsoleCueText.h"
#include "log/AppLog.h"
#include "model/RecordText.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace corvallet {

using namespace ConsoleCueText;

namespace {


// Label words: numbers in their text form, texts trimmed; nothing for
// other kinds.
std::optional<QString> argumentText(const OSCArgument& a)
{
    switch (a.kind()) {
    case OSCArgument::Kind::int32:
    case OSCArgument::Kind::int64:
    case OSCArgument::Kind::float32:
    case OSCArgument::Kind::float64:
        return a.description();
    case OSCArgument::Kind::string:
        return a.stringValue().trimmed();
    default:
        return std::nullopt;
    }
}

bool isTextual(const OSCArgument& a)
{
    return a.kind() == OSCArgument::Kind::string;
}

// The shape tables remember which lines were written; a shape is at most as
// long as a log line.
QString shapeKey(const QString& shape)
{
    // Cut so that a huge message cannot fill the tables; two shapes that differ only beyond the
    // cut count as one.
    return shape.left(LogRateLimiter::defaultLineLimit);
}

void infoTo(const QString& category, const QString& line)
{
    applog::info(category, line);
}

}  // namespace

ConsoleCueReader::ConsoleCueReader(Scheduler& scheduler, LogRateLimiter::Limit logLimit, Hooks hooks)
    : m_scheduler(scheduler), m_hooks(std::move(hooks)), m_log(scheduler, logLimit)
{
}

// While collecting this only sets a flag, so several changes in one message become one call of the
// hook in deliver. Otherwise the hook runs at once, with m_lock still held.
void ConsoleCueReader::changed()
{
    if (m_collecting)
        m_collecting->changed = true;
    else if (m_hooks.changed)
        m_hooks.changed();
}

void ConsoleCueReader::log(const QString& key, const QString& line, const LogRateLimiter::Write& write)
{
    if (m_collecting)
        m_collecting->lines.push_back({key, line, write});
    else
        m_log.log(key, line, write);
}

void ConsoleCueReader::unreadableCueNumber()
{
    if (m_collecting)
        m_collecting->unreadableCueNumber = true;
    else if (m_hooks.unreadableCueNumber)
        m_hooks.unreadableCueNumber();
}

ConsoleCueReader::Collected ConsoleCueReader::readCollected(const QString& address, const QList<OSCArgument>& arguments)
{
    Collected collected;
    readCollected(address, arguments, collected);
    return collected;
}

void ConsoleCueReader::readCollected(const QString& address, const QList<OSCArgument>& arguments, Collected& into,
                                     bool tellsConsole)
{
    // Held for the whole reading: m_collecting and m_readingStranger are members that redirect
    // what the helpers do, so another thread's read in between would land in this Collected.
    const std::lock_guard hold(m_lock);
    into.clear();
    m_collecting = &into;
    m_readingStranger = !tellsConsole;
    readLocked(address, arguments);
    // Both are put back before the lock goes, so the next direct read reaches the hooks again.
    m_readingStranger = false;
    m_collecting = nullptr;
}

void ConsoleCueReader::setDetectedMA3SequenceNameLocked(const std::optional<QString>& name)
{
    if (!m_readingStranger)
        m_detectedMA3SequenceName = name;
}

void ConsoleCueReader::deliver(const Collected& collected)
{
    // A console's cue mostly brings nothing more: the lock the cue input's
    // reader takes for each message is left alone then.
    if (collected.lines.empty() && !collected.changed && !collected.unreadableCueNumber && collected.askLists.empty())
        return;
    const std::lock_guard hold(m_lock);
    // m_collecting is null whenever the lock is free, so the calls from here on reach the limiter
    // and the hooks. The cues in `collected` are not touched; they remain the caller's to use.
    for (const Collected::Line& line : collected.lines)
        m_log.log(line.key, line.line, line.write);
    if (collected.changed)
        changed();
    if (collected.unreadableCueNumber)
        unreadableCueNumber();
    // The reader noted these lists as asked when it collected them. One whose question did not go
    // out is taken off again, so its next cue asks anew.
    for (const int list : collected.askLists)
        if (!m_hooks.askEosCueListName || !m_hooks.askEosCueListName(list))
            m_eosProbedCueLists.remove(list);
}

void ConsoleCueReader::forgetAsked(int list)
{
    const std::lock_guard hold(m_lock);
    m_eosProbedCueLists.remove(list);
}

std::optional<ConsoleType> ConsoleCueReader::detectedConsole() const
{
    // Read without the lock, from the copy setDetectedConsole publishes; a negative value stands
    // for no console yet.
    const int published = m_publishedConsole.load(std::memory_order_acquire);
    return published < 0 ? std::nullopt : std::optional(ConsoleType(published));
}

std::optional<int> ConsoleCueReader::detectedEosCueList() const
{
    return published(m_publishedEosCueList);
}

std::optional<int> ConsoleCueReader::detectedMA3SequenceNumber() const
{
    return published(m_publishedMA3SequenceNumber);
}

std::optional<int> ConsoleCueReader::published(const std::atomic<qint64>& value)
{
    // kNonePublished lies in the wider qint64 so that it need not take a value away from the int
    // range of lists and sequences.
    const qint64 read = value.load(std::memory_order_acquire);
    return read == kNonePublished ? std::nullopt : std::optional(int(read));
}

void ConsoleCueReader::publish(std::atomic<qint64>& into, std::optional<int> value)
{
    into.store(value ? qint64(*value) : kNonePublished, std::memory_order_release);
}

std::optional<QString> ConsoleCueReader::detectedMA3SequenceName() const
{
    const std::lock_guard hold(m_lock);
    return m_detectedMA3SequenceName;
}

QHash<QString, int> ConsoleCueReader::sequenceNumbersByName() const
{
    const std::lock_guard hold(m_lock);
    return m_sequenceNumbersByName;
}

QStringList ConsoleCueReader::seenSequences() const
{
    const std::lock_guard hold(m_lock);
    return m_seenSequences;
}

QMap<QString, QString> ConsoleCueReader::trackNames() const
{
    const std::lock_guard hold(m_lock);
    return m_trackNames;
}

std::optional<QDateTime> ConsoleCueReader::lastLXCueTime() const
{
    const std::lock_guard hold(m_lock);
    return m_lastLXCueTime;
}

std::optional<QDateTime> ConsoleCueReader::lastEosCueTime() const
{
    const std::lock_guard hold(m_lock);
    return m_lastEosCueTime;
}

QString ConsoleCueReader::activeSequence() const
{
    const std::lock_guard hold(m_lock);
    return m_activeSequence;
}


bool ConsoleCueReader::isListIgnored(std::optional<int> list) const
{
    // A cue whose list is unknown is not ignored, and neither is one when the owner gave no hook.
    return list && m_hooks.isListIgnored && m_hooks.isListIgnored(list);
}

void ConsoleCueReader::setDetectedEosCueList(std::optional<int> list)
{
    const std::lock_guard hold(m_lock);
    setDetectedEosCueListLocked(list);
}

void ConsoleCueReader::setDetectedEosCueListLocked(std::optional<int> list)
{
    // An equal value stops here, so a console that repeats its list with each cue does not cause a
    // change notice each time.
    if (m_readingStranger || m_detectedEosCueList == list)
        return;
    m_detectedEosCueList = list;
    publish(m_publishedEosCueList, list);
    changed();
}

void ConsoleCueReader::setDetectedMA3SequenceNumber(std::optional<int> sequence)
{
    const std::lock_guard hold(m_lock);
    setDetectedMA3SequenceNumberLocked(sequence);
}

void ConsoleCueReader::setDetectedMA3SequenceNumberLocked(std::optional<int> sequence)
{
    if (m_readingStranger || m_detectedMA3SequenceNumber == sequence)
        return;
    m_detectedMA3SequenceNumber = sequence;
    publish(m_publishedMA3SequenceNumber, sequence);
    changed();
}

bool ConsoleCueReader::keepTrackName(const QString& key, const QString& name)
{
    if (m_readingStranger)
        return false;
    // A full table still takes a new name for a key it has; only a further key is refused, so
    // memory stays bounded whatever numbers a sender makes up.
    if (m_trackNames.size() >= keptListNamesLimit && !m_trackNames.contains(key)) {
        sayListNamesFull();
        return false;
    }
    m_trackNames.insert(key, name);
    return true;
}

void ConsoleCueReader::keepSeenSequence(const QString& name)
{
    // contains() tells upper from lower case here. readMA3AddressForm compares without case before
    // it calls, while readMA3GoWordForm relies on this test alone.
    if (m_readingStranger || name.isEmpty() || m_seenSequences.contains(name))
        return;
    if (m_seenSequences.size() >= keptListNamesLimit) {
        sayListNamesFull();
        return;
    }
    m_seenSequences.append(name);
}

void ConsoleCueReader::keepSequenceNumber(const QString& name, int number)
{
    if (m_readingStranger)
        return;
    if (m_sequenceNumbersByName.size() >= keptListNamesLimit && !m_sequenceNumbersByName.contains(name)) {
        sayListNamesFull();
        return;
    }
    m_sequenceNumbersByName.insert(name, number);
}

void ConsoleCueReader::sayListNamesFull()
{
    // One flag serves the three name tables, so the warning is given once, whichever of them fills
    // first.
    if (std::exchange(m_listNamesFullSaid, true))
        return;
    log(QStringLiteral("list name limit"),
                       QStringLiteral("Names of ") + QString::number(keptListNamesLimit)
                           + QStringLiteral(" cue lists or sequences are kept; further lists stay unnamed"),
                       [](const QString& line) { applog::warn(QStringLiteral("cue"), line); });
}

void ConsoleCueReader::setActiveSequence(const QString& sequence)
{
    const std::lock_guard hold(m_lock);
    // An empty text means no choice: the two grandMA3 readers that compare against it then let
    // each sequence pass.
    if (m_activeSequence == sequence)
        return;
    m_activeSequence = sequence;
    changed();
}

void ConsoleCueReader::clearSeenSequences()
{
    const std::lock_guard hold(m_lock);
    if (m_seenSequences.isEmpty())
        return;
    m_seenSequences.clear();
    changed();
}

ConsoleCueReader::EosCueKey::EosCueKey(int list, double cue) : list(list)
{
    // The cue number is kept as its bits, so keys hash and match exactly. The same text parsed
    // twice gives the same key; 0.0 and -0.0 would be two different ones.
    std::memcpy(&this->cue, &cue, sizeof this->cue);
}

template <typename Value>
ConsoleCueReader::PendingByCue<Value>::PendingByCue() : m_slots(kSlots), m_puts(std::size_t(kLimit) * 2)
{
}

template <typename Value>
quint64 ConsoleCueReader::PendingByCue<Value>::hashOf(const EosCueKey& key)
{
    // The cue number's bits and the list, mixed whole (splitmix64's
    // finaliser), so the cues of one list spread over the table; never 0.
    quint64 h = key.cue ^ (quint64(quint32(key.list)) * 0x9e3779b97f4a7c15ULL);
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h ? h : 1;
}

template <typename Value>
std::size_t ConsoleCueReader::PendingByCue<Value>::slotOf(const EosCueKey& key, quint64 hash) const
{
    // Linear probing from the home slot, ending at the key or at the first empty slot (hash 0),
    // which is where a new key belongs. The mask needs kSlots to be a power of two, and the table
    // must keep an empty slot, or the search for an absent key would not end.
    const std::size_t mask = kSlots - 1;
    std::size_t i = std::size_t(hash) & mask;
    while (m_slots[i].hash && !(m_slots[i].hash == hash && m_slots[i].key == key))
        i = (i + 1) & mask;
    return i;
}

template <typename Value>
void ConsoleCueReader::PendingByCue<Value>::insert(const EosCueKey& key, const Value& value)
{
    // The ring can fill with repeats of few cues. With a limit of 2 it has 4 places: after A, A,
    // A, A a put of B pushes out the first A entry, yet A stays, because its slot carries the
    // number of its latest put.
    if (m_next - m_first == m_puts.size())
        dropOldest();
    const quint64 at = m_next++;
    m_puts[std::size_t(at % m_puts.size())] = {key, at};
    // One look-up, whether the cue waits already or not.
    const quint64 hash = hashOf(key);
    Slot& slot = m_slots[slotOf(key, hash)];
    if (!slot.hash) {
        slot.hash = hash;
        slot.key = key;
        ++m_size;
    }
    slot.value = value;
    // Marks the older ring entries of this cue as outdated. A repeated cue so counts as young
    // again and is not the next to be dropped.
    slot.putAt = at;
    // The cue's latest put is in the ring, so this ends.
    while (m_size > kLimit)
        dropOldest();
}

template <typename Value>
void ConsoleCueReader::PendingByCue<Value>::dropOldest()
{
    const Put& oldest = m_puts[std::size_t(m_first % m_puts.size())];
    // Erased only if this entry is the cue's latest put. The cue then goes even when fewer than
    // kLimit wait, as happens once twice kLimit newer puts have come in.
    if (const std::size_t slot = slotOf(oldest.key, hashOf(oldest.key));
        m_slots[slot].hash && m_slots[slot].putAt == oldest.at)
        erase(slot);
    ++m_first;
}

template <typename Value>
void ConsoleCueReader::PendingByCue<Value>::erase(std::size_t hole)
{
    m_slots[hole] = Slot{};
    --m_size;
    // The slots after the hole that probed past it move back into it, so
    // every key stays reachable from its home slot without a gap.
    const std::size_t mask = kSlots - 1;
    for (std::size_t next = (hole + 1) & mask; m_slots[next].hash; next = (next + 1) & mask) {
        const std::size_t home = std::size_t(m_slots[next].hash) & mask;
        // True when the entry's home lies after the hole, up to its own slot, so a search for it
        // does not cross the hole and it may stay. With hole 3 and next 5, home 4 stays and home 2
        // moves to slot 3. The second case is the wrap: in 8 slots with hole 6 and next 1, homes
        // 7, 0 and 1 stay and home 5 moves.
        const bool between = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (between)
            continue;
        m_slots[hole] = std::move(m_slots[next]);
        m_slots[next] = Slot{};
        // The slot just vacated is the new hole, and the scan goes on until an empty slot ends the
        // run.
        hole = next;
    }
}

template <typename Value>
const Value* ConsoleCueReader::PendingByCue<Value>::find(const EosCueKey& key) const
{
    const Slot& slot = m_slots[slotOf(key, hashOf(key))];
    // The pointer leads into the table, and an insert can move or erase slots, so callers copy the
    // value before the next insert.
    return slot.hash ? &slot.value : nullptr;
}

void ConsoleCueReader::read(const QString& address, const QList<OSCArgument>& arguments)
{
    const std::lock_guard hold(m_lock);
    readLocked(address, arguments);
}

void ConsoleCueReader::readLocked(const QString& address, const QList<OSCArgument>& arguments)
{
    const QString lower = address.toLower();
    Texts texts;
    for (const OSCArgument& a : arguments) {
        if (isTextual(a))
            texts.append(a.stringValue());
    }
    // The address, lower-cased and in parts, read once for every form.
    Parts parts;
    for (const QStringView part : QStringView(address).tokenize(u'/', Qt::SkipEmptyParts))
        parts.append(part);
    // The order matters: the exact addresses come first and the looser text forms later. A reader
    // that returns false has not taken the message, so a grandMA3 message with unusable arguments
    // is reported and then still offered to the rest.
    if (readMA3AddressForm(address, lower, arguments))
        return;
    if (readMA3GoWordForm(address, lower, arguments, texts))
        return;
    if (readPageCueTextForm(lower, texts))
        return;
    if (readPageCueAddressForm(parts, texts))
        return;
    readEosForms(lower, parts, arguments, texts);
}

LXCue ConsoleCueReader::complete(LXCue cue, CueKind kind) const
{
    const std::lock_guard hold(m_lock);
    return completeLocked(std::move(cue), kind);
}

LXCue ConsoleCueReader::completeLocked(LXCue cue, CueKind kind) const
{
    // Values the cue brings win; the remembered ones only fill gaps. An Eos cue also loses any
    // sequence name, which belongs to the other kind of console.
    if (kind == CueKind::eos) {
        if (!cue.eosCueList)
            cue.eosCueList = m_detectedEosCueList;
        cue.ma3SequenceName.reset();
    } else {
        if (!cue.ma3SequenceNumber)
            cue.ma3SequenceNumber = m_detectedMA3SequenceNumber;
        if (!cue.ma3SequenceName)
            cue.ma3SequenceName = m_detectedMA3SequenceName;
    }
    return normalized(cue);
}

void ConsoleCueReader::setDetectedConsole(ConsoleType type)
{
    if (m_readingStranger || m_detectedConsole == type)
        return;
    m_detectedConsole = type;
    m_publishedConsole.store(int(type), std::memory_order_release);
    changed();
}

void ConsoleCueReader::deliverCue(const LXCue& cue)
{
    // For cues not yet normalized. Those from completeLocked already are, and go to
    // deliverNormalizedCue directly.
    deliverNormalizedCue(normalized(cue));
}

void ConsoleCueReader::deliverNormalizedCue(LXCue cue)
{
    if (m_collecting)
        m_collecting->cues.push_back(std::move(cue));
    else if (m_hooks.cue)
        m_hooks.cue(cue);
}

// Settles which sequence a message means and makes it the detected one. Number and name together
// teach the table: 5 with "Main" stores "main" as 5, and a later "MAIN" alone gives 5.
std::optional<int> ConsoleCueReader::noteMA3Sequence(std::optional<int> number, const QString& name)
{
    std::optional<int> named;
    if (number) {
        if (!name.isEmpty())
            keepSequenceNumber(name.toLower(), *number);
        named = number;
    } else if (!name.isEmpty()) {
        if (const auto it = m_sequenceNumbersByName.constFind(name.toLower()); it != m_sequenceNumbersByName.constEnd())
            named = *it;
    }
    // An unknown name clears the detected number, so the previous sequence's number is not given
    // to this one. The result is returned apart from the member because a stranger's message
    // leaves the member as it was.
    setDetectedMA3SequenceNumberLocked(named);
    return named;
}

// Form 1: "/corvallet/ma3/cue" and "/corvallet/ma3/current_cue" with the cue
// number, the sequence (number or name) and label words.
bool ConsoleCueReader::readMA3AddressForm(const QString& address, const QString& lower,
                                          const QList<OSCArgument>& arguments)
{
    if (lower != QStringLiteral("/corvallet/ma3/current_cue") && lower != QStringLiteral("/corvallet/ma3/cue"))
        return false;
    const auto number = arguments.isEmpty() ? std::nullopt : arguments[0].numberValue();
    // The size test guards arguments[1] below, and the test of `number` has to stand before it is
    // dereferenced.
    if (arguments.size() < 2 || !number || *number <= 0) {
        reportRefusedMA3Message(address, arguments);
        return false;
    }
    const QString sequenceText = isTextual(arguments[1]) ? listName(arguments[1].stringValue()) : QString();
    std::optional<int> sequenceNumber;
    // Checked in the wide type first; a number beyond int would otherwise wrap into some other
    // sequence's number.
    if (const auto n = arguments[1].integerValue(); n && *n >= std::numeric_limits<int>::min()
                                                      && *n <= std::numeric_limits<int>::max())
        sequenceNumber = int(*n);

    // The sequence the message names (a stranger's is none the desk said).
    std::optional<int> sequence = m_detectedMA3SequenceNumber;
    if (sequenceNumber || !sequenceText.isEmpty())
        sequence = noteMA3Sequence(sequenceNumber, sequenceText);
    // Done before the filters below, so a cue that is then held back still updates the detected
    // sequence and the list of seen ones.
    if (!sequenceText.isEmpty()) {
        setDetectedMA3SequenceNameLocked(sequenceText);
        const bool seen = std::any_of(m_seenSequences.begin(), m_seenSequences.end(), [&](const QString& s) {
            return s.compare(sequenceText, Qt::CaseInsensitive) == 0;
        });
        if (!seen)
            keepSeenSequence(sequenceText);
        if (m_detectedMA3SequenceNumber)
            keepTrackName(QStringLiteral("ma3:") + QString::number(*m_detectedMA3SequenceNumber), sequenceText);
    } else {
        setDetectedMA3SequenceNameLocked(std::nullopt);
    }
    changed();

    // Compares names, so a message that gives the sequence only by number passes whatever sequence
    // is active. A filtered cue returns true: it was understood, and no later form may read it.
    if (!sequenceText.isEmpty() && !m_activeSequence.isEmpty()
        && sequenceText.compare(m_activeSequence, Qt::CaseInsensitive) != 0)
        return true;
    if (isListIgnored(sequence))
        return true;

    QStringList words;
    // The label starts after the number and the sequence. Arguments 12.5, 3, "Intro" give cue 12.5
    // of sequence 3 with the label "Intro"; further words are joined with spaces.
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        if (const auto text = argumentText(arguments[i]))
            words.append(*text);
    }
    logMA3CueShape(address, arguments);

    LXCue cue;
    cue.page = 1;
    // Caps the number, which was only tested for being above 0.
    cue.cueNumber = std::min(*number, 1e9);
    cue.label = words.join(QLatin1Char(' '));
    cue.ma3SequenceNumber = sequence;
    if (!sequenceText.isEmpty())
        cue.ma3SequenceName = sequenceText;
    acceptMA3Cue(cue);
    return true;
}

void ConsoleCueReader::acceptMA3Cue(const LXCue& cue)
{
    // Reached after the filters, so a cue of an ignored or inactive sequence changes neither this
    // time nor the detected console.
    m_lastLXCueTime = QDateTime::currentDateTimeUtc();
    setDetectedConsole(ConsoleType::ma3);
    deliverCue(cue);
}

// Form 2: a go word, then a grandMA3 label line.
bool ConsoleCueReader::readMA3GoWordForm(const QString& address, const QString& lower,
                                         const QList<OSCArgument>& arguments, const Texts& texts)
{
    // Eos addresses are left to their own reader, even when their texts happen to begin with a go
    // word.
    if (lower.startsWith(QStringLiteral("/eos/")) || texts.size() < 2 || !isMA3GoWord(texts[0]))
        return false;
    std::optional<int> sequenceArgument;
    QString sequenceText;
    if (arguments.size() >= 2) {
        const OSCArgument& second = arguments[1];
        if (isTextual(second)) {
            sequenceText = listName(second.stringValue());
            sequenceArgument = readInt(sequenceText);
        } else if (second.kind() == OSCArgument::Kind::int32) {
            sequenceArgument = second.intValue();
        }
    }
    // With two texts the second is the label line; with three or more the third is, the one
    // between being left for the sequence.
    const QString line = texts.size() == 2 ? texts[1] : texts[2];
    const auto parsed = parseMA3LabelLine(line);
    // Nothing has been remembered up to here, so a line that does not parse reaches the later
    // forms with the state unchanged.
    if (!parsed)
        return false;
    const QString prefix = listName(parsed->prefix);
    keepSeenSequence(prefix);
    const QString name = !sequenceText.isEmpty() ? sequenceText : prefix;
    const auto number = resolveMA3SequenceNumber(lower, prefix, sequenceArgument);
    const std::optional<int> sequence = noteMA3Sequence(number, name);
    if (!name.isEmpty()) {
        setDetectedMA3SequenceNameLocked(name);
        if (m_detectedMA3SequenceNumber)
            keepTrackName(QStringLiteral("ma3:") + QString::number(*m_detectedMA3SequenceNumber), name);
    } else {
        setDetectedMA3SequenceNameLocked(std::nullopt);
    }
    changed();

    // The active sequence is compared with the prefix of the line, not with the name from the
    // second argument. A line without a prefix therefore does not pass while a sequence is chosen.
    if (!m_activeSequence.isEmpty() && m_activeSequence.compare(prefix, Qt::CaseInsensitive) != 0)
        return true;
    if (isListIgnored(sequence))
        return true;
    m_lastLXCueTime = QDateTime::currentDateTimeUtc();
    setDetectedConsole(ConsoleType::ma3);
    logMA3CueShape(address, arguments);
    // The parser's 0 stands for a number it could not read. The cue is still delivered as cue 0,
    // and the report makes the odd format known.
    if (parsed->cue.cueNumber == 0)
        reportUnreadableCueNumber(line);
    // The cue keeps the sequence its line names, not one only the desk said.
    LXCue cue = parsed->cue;
    if (!cue.ma3SequenceNumber)
        cue.ma3SequenceNumber = sequence;
    if (!cue.ma3SequenceName && !name.isEmpty())
        cue.ma3SequenceName = name;
    deliverNormalizedCue(normalized(std::move(cue)));
    return true;
}

// Form 3: "Page 2 Cue 3.5 Intro" in the first text.
bool ConsoleCueReader::readPageCueTextForm(const QString& lower, const Texts& texts)
{
    if (lower.startsWith(QStringLiteral("/eos/")) || texts.isEmpty())
        return false;
    // The first text alone is tried. The page and cue come from it, and completeLocked adds the
    // sequence last detected.
    const auto cue = parsePageCueText(texts[0]);
    if (!cue)
        return false;
    m_lastLXCueTime = QDateTime::currentDateTimeUtc();
    setDetectedConsole(ConsoleType::ma3);
    deliverNormalizedCue(completeLocked(*cue, CueKind::ma3));
    return true;
}

// Form 4: ".../page/<n>/cue/<m>" in the address.
bool ConsoleCueReader::readPageCueAddressForm(const Parts& parts, const Texts& texts)
{
    const qsizetype pageAt = parts.indexOf(u"page");
    const qsizetype cueAt = parts.indexOf(u"cue");
    // Each word needs a part after it. The two positions are looked up separately, so the cue may
    // also stand before the page in the address.
    if (pageAt < 0 || pageAt + 1 >= parts.size() || cueAt < 0 || cueAt + 1 >= parts.size())
        return false;
    const auto page = readInt(parts[pageAt + 1]);
    const auto number = parseFiniteDouble(parts[cueAt + 1]);
    if (!page || !number)
        return false;
    LXCue cue;
    // ".../page/0/cue/3.5" gives page 1 and cue 3.5, as pages below 1 are raised to the first.
    cue.page = std::max<qint64>(1, *page);
    cue.cueNumber = *number;
    cue.label = texts.isEmpty() ? QString() : texts[0];
    m_lastLXCueTime = QDateTime::currentDateTimeUtc();
    setDetectedConsole(ConsoleType::ma3);
    deliverNormalizedCue(completeLocked(cue, CueKind::ma3));
    return true;
}

void ConsoleCueReader::logMA3CueShape(const QString& address, const QList<OSCArgument>& arguments)
{
    QStringList parts;
    for (qsizetype i = 0; i < arguments.size(); ++i)
        parts.append(QLatin1Char('[') + QString::number(i) + QStringLiteral("] ") + arguments[i].description());
    const QString argumentsText = parts.join(QStringLiteral("  "));
    const QString number = m_detectedMA3SequenceNumber ? QString::number(*m_detectedMA3SequenceNumber) : QString();
    // The shape holds the argument values and the detected sequence, so the same cue is written
    // again when it arrives under another sequence.
    const QString shape = address + QLatin1Char('|') + argumentsText + QLatin1Char('|')
                          + (number.isEmpty() ? QStringLiteral("nil") : number);
    const QString key = shapeKey(shape);
    // At most 40 shapes are written in the reader's lifetime; the limit bounds the table as well
    // as the log.
    if (m_loggedMA3CueShapes.size() >= 40 || m_loggedMA3CueShapes.contains(key))
        return;
    m_loggedMA3CueShapes.insert(key);
    const QString name = m_detectedMA3SequenceName.value_or(QString());
    log(QStringLiteral("grandMA3 raw cue lines"),
                       QStringLiteral("raw ") + address + QStringLiteral("  ") + argumentsText
                           + QStringLiteral("  \u2192 sequence ") + (number.isEmpty() ? QStringLiteral("none") : number)
                           + QStringLiteral(", name ") + (name.isEmpty() ? QStringLiteral("none") : name),
                       [](const QString& line) { infoTo(QStringLiteral("cue.ma3"), line); });
}

// Our own grandMA3 addresses with arguments of the wrong kinds: said once per
// shape of arguments, so a misconfigured macro is found without flooding the
// log.
void ConsoleCueReader::reportRefusedMA3Message(const QString& address, const QList<OSCArgument>& arguments)
{
    QString tags;
    QStringList parts;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        tags += QLatin1Char(arguments[i].typeTag());
        parts.append(QLatin1Char('[') + QString::number(i) + QStringLiteral("] ") + arguments[i].description());
    }
    // Built from type tags, not values: two messages with an integer and a string are one shape
    // however their numbers differ. The line itself still shows the values of the first.
    const QString shape = shapeKey(address.toLower() + QLatin1Char('|') + tags);
    if (m_refusedMA3Shapes.size() >= 40 || m_refusedMA3Shapes.contains(shape))
        return;
    m_refusedMA3Shapes.insert(shape);
    log(QStringLiteral("grandMA3 ignored messages"),
                       QStringLiteral("ignored ") + address + QStringLiteral("  ") + parts.join(QStringLiteral("  "))
                           + QStringLiteral(": needs a cue number above 0 and a sequence"),
                       [](const QString& line) { applog::warn(QStringLiteral("cue.ma3"), line); });
}

void ConsoleCueReader::reportUnreadableCueNumber(const QString& text)
{
    if (m_unreadableMA3Shapes.size() >= 40)
        return;
    // Taken before the insert below, so the owner's hook is told at the first unreadable shape and
    // not at each further one.
    const bool wasEmpty = m_unreadableMA3Shapes.isEmpty();
    const QString shape = shapeKey(textShape(text));
    if (m_unreadableMA3Shapes.contains(shape))
        return;
    m_unreadableMA3Shapes.insert(shape);
    log(QStringLiteral("grandMA3 unreadable cue numbers"),
                       QStringLiteral("no cue number in \"") + text + QStringLiteral("\", kept as cue 0"),
                       [](const QString& line) { applog::warn(QStringLiteral("cue.ma3"), line, true); });
    if (wasEmpty)
        unreadableCueNumber();
}

// Forms 5 to 9: Eos cue list names, durations, fire events, the active cue
// text and the active cue address.
bool ConsoleCueReader::readEosForms(const QString& lower, const Parts& c, const QList<OSCArgument>& arguments,
                                    const Texts& texts)
{
    // Counts from 1, as the address forms here are described: in "/eos/out/get/cuelist/1/list"
    // part 5 is the list number. Past the end it gives an empty view, which matches no word.
    const auto component = [&](int n) { return n <= c.size() ? c[n - 1] : QStringView(); };

    if (lower.startsWith(QStringLiteral("/eos/out/get/cuelist/")) && c.size() >= 6 && component(6) == QStringLiteral("list")) {
        if (const auto list = readInt(component(5))) {
            // The name is the second text. With fewer texts it stays empty, and the message is
            // taken without changing a name.
            const QString name = texts.size() >= 2 ? listName(texts[1]) : QString();
            const QString key = QStringLiteral("eos:") + QString::number(*list);
            // Said when a list gets a name or changes it, not at every repeat.
            if (!name.isEmpty() && m_trackNames.value(key) != name && keepTrackName(key, name)) {
                changed();
                log(QStringLiteral("Eos cue list names"),
                                   QStringLiteral("Eos cue list ") + QString::number(*list)
                                       + QStringLiteral(" is named \u201C") + name + QStringLiteral("\u201D."),
                                   [](const QString& line) { infoTo(QStringLiteral("cue"), line); });
            }
            return true;
        }
    }

    if (lower.startsWith(QStringLiteral("/eos/out/active/cue/")) && c.size() == 7 && component(7) == QStringLiteral("duration")) {
        const auto list = readInt(component(5));
        const auto cue = parseFiniteDouble(component(6));
        if (list && cue) {
            for (const OSCArgument& a : arguments) {
                if (a.kind() != OSCArgument::Kind::float32)
                    continue;
                // Only kept for later: the duration arrives apart from the cue and is joined to it
                // by list and cue number when that cue fires or becomes active.
                if (a.floatValue() > 0 && !m_readingStranger)
                    m_eosPendingDurations.insert(EosCueKey(*list, *cue), double(a.floatValue()));
                // The first float decides, whether it was kept or not; later arguments are not
                // looked at.
                break;
            }
            return true;
        }
    }

    if (lower.startsWith(QStringLiteral("/eos/out/event/cue/")) && c.size() >= 7 && component(7) == QStringLiteral("fire")) {
        const auto list = readInt(component(5));
        const auto cue = parseFiniteDouble(component(6));
        if (list && cue && *cue > 0) {
            // Tested before the list becomes the detected one, so an ignored list cannot fill the
            // gaps of later cues.
            if (isListIgnored(*list))
                return true;
            setDetectedEosCueListLocked(*list);
            queryEosCueListNameLocked(*list);
            const QString label = texts.isEmpty() ? QString() : texts[0];
            const EosCueKey key(*list, *cue);
            // These two make reportEosActiveCue recognise the cue when the console next reports it
            // as active, so one go does not arrive as two cues.
            if (!m_readingStranger) {
                m_lastEosFireTime.insert(key, m_scheduler.clock().now());
                m_lastEosActiveKey = key;
            }
            m_lastEosCueTime = QDateTime::currentDateTimeUtc();
            setDetectedConsole(ConsoleType::eos);
            // The cue keeps the list it was fired on: a stranger's list is no
            // detected one, so it would not be filled in from there.
            LXCue lx;
            lx.page = 1;
            lx.cueNumber = *cue;
            lx.eosCueList = *list;
            lx.label = label;
            if (const double* duration = m_eosPendingDurations.find(key))
                lx.cueDuration = *duration;
            // The label waits as the cue has it: one line (normalized's).
            LXCue done = completeLocked(std::move(lx), CueKind::eos);
            // Kept for a later active report of this cue, whose address form carries no label of
            // its own.
            if (!label.isEmpty() && !m_readingStranger)
                m_eosPendingLabels.insert(key, done.label);
            deliverNormalizedCue(std::move(done));
            return true;
        }
    }

    if (lower == QStringLiteral("/eos/out/active/cue/text")) {
        if (texts.isEmpty())
            return true;
        const QString& text = texts[0];
        // The console has no active cue. Forgetting the last one lets the same cue count as new
        // when it becomes active again.
        if (text.isEmpty() || text.startsWith(QStringLiteral(" 0.0 "))) {
            if (!m_readingStranger)
                m_lastEosActiveKey.reset();
            return true;
        }
        const auto parsed = parseEosActiveCueText(text);
        if (!parsed)
            return true;
        // The list the text names comes first, then the owner's choice, then the detected list,
        // and 1 when none is known.
        const int list = parsed->list.value_or(m_hooks.effectiveEosCueList ? m_hooks.effectiveEosCueList() : m_detectedEosCueList.value_or(1));
        const EosCueKey key(list, parsed->cueNumber);
        // Label and duration must be stored before reportEosActiveCue runs, since it takes them
        // from these tables and not from the parsed text.
        if (!parsed->label.isEmpty() && !m_readingStranger)
            m_eosPendingLabels.insert(key, singleLineLabel(parsed->label));
        if (parsed->duration && *parsed->duration > 0 && !m_readingStranger)
            m_eosPendingDurations.insert(key, *parsed->duration);
        reportEosActiveCue(key, parsed->cueNumber);
        return true;
    }

    // Exactly six parts, as in "/eos/out/active/cue/1/5"; longer addresses under it describe
    // properties of the cue and start no cue.
    if (lower.startsWith(QStringLiteral("/eos/out/active/cue/")) && c.size() == 6) {
        const auto list = readInt(component(5));
        const auto cue = parseFiniteDouble(component(6));
        if (list && cue && *cue > 0) {
            reportEosActiveCue(EosCueKey(*list, *cue), *cue);
            return true;
        }
    }
    return false;
}

void ConsoleCueReader::reportEosActiveCue(int list, double cue)
{
    const std::lock_guard hold(m_lock);
    reportEosActiveCue(EosCueKey(list, cue), cue);
}

void ConsoleCueReader::reportEosActiveCue(const EosCueKey& key, double cue)
{
    const int list = key.list;
    // A cue fired less than a second ago has been delivered by its fire event, so its active
    // report is dropped.
    if (const auto* fired = m_lastEosFireTime.find(key);
        fired && m_scheduler.clock().now() - *fired < std::chrono::seconds(1))
        return;
    // The console repeats the active cue as it runs. Cue 1/5 fired at 0 s is stopped by the test
    // above at 0.3 s and by this one at 5 s; it counts again once another cue or an empty report
    // has come between.
    if (m_lastEosActiveKey == key)
        return;
    if (isListIgnored(list))
        return;
    if (!m_readingStranger)
        m_lastEosActiveKey = key;
    queryEosCueListNameLocked(list);
    setDetectedEosCueListLocked(list);
    m_lastEosCueTime = QDateTime::currentDateTimeUtc();
    setDetectedConsole(ConsoleType::eos);
    LXCue lx;
    lx.page = 1;
    lx.cueNumber = cue;
    lx.eosCueList = list;
    // The address form carries neither label nor duration, so both come from what earlier messages
    // left under this key; a cue with nothing waiting is delivered without them.
    if (const QString* label = m_eosPendingLabels.find(key))
        lx.label = *label;
    if (const double* duration = m_eosPendingDurations.find(key))
        lx.cueDuration = *duration;
    deliverNormalizedCue(completeLocked(lx, CueKind::eos));
}

void ConsoleCueReader::queryEosCueListName(int list)
{
    const std::lock_guard hold(m_lock);
    queryEosCueListNameLocked(list);
}

void ConsoleCueReader::queryEosCueListNameLocked(int list)
{
    // A list is asked once. Without this each cue of an unnamed list would send the question
    // again.
    if (m_readingStranger || m_eosProbedCueLists.contains(list))
        return;
    // Each question is a datagram to the console and a line in the output
    // trail; no more lists are asked than can keep a name.
    if (m_eosProbedCueLists.size() >= keptListNamesLimit)
        return;
    if (m_collecting) {
        // Asked on the main thread, which forgets it again should it not go.
        m_eosProbedCueLists.insert(list);
        m_collecting->askLists.push_back(list);
        return;
    }
    // Noted as asked only after the hook accepted the question, so one that could not go is tried
    // again at the list's next cue.
    if (!m_hooks.askEosCueListName || !m_hooks.askEosCueListName(list))
        return;
    m_eosProbedCueLists.insert(list);
}

}  // namespace corvallet
