#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace corvallet {

// Whether the movie file of the running take keeps growing, checked at a
// fixed interval. The first check of a take only remembers the size; each
// later check that finds the file no larger than before (smaller, equal or
// still missing) counts as flat, and every second flat check in a row rings
// the alarm and starts counting again. A check that finds growth clears the
// count. Not thread-safe: one owner drives it.
class RecordingGrowthCheck {
public:
    // Forgets the take (no running take, or one being finalised), so the next
    // take starts with an empty memory.
    void reset();

    // One check of the running take with the file's size in bytes, -1 when
    // there is no file. Answers the alarm's reason when it rings.
    std::optional<QString> check(std::int64_t size);

    // The size of the file at `path` in bytes; -1 without a path, or when the
    // file's size cannot be read. Reads the disk: not for the main thread.
    static std::int64_t measure(const QString& path);

    std::optional<std::int64_t> lastSize() const { return m_lastSize; }
    int flatChecks() const { return m_flatChecks; }

private:
    std::optional<std::int64_t> m_lastSize;
    int m_flatChecks = 0;
};

}  // namespace corvallet
