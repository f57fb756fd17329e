#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace corvallet {

// The memory a process holds, read from /proc. Each read opens a small kernel
// file: call them off the main thread.
namespace ProcessMemory {

// The physical footprint in bytes: resident anonymous and shared memory plus
// what is swapped out (RssAnon + RssShmem + VmSwap of /proc/<pid>/status),
// what the process itself keeps in memory, without the file pages the kernel
// can drop. None when the file cannot be read or lacks the fields.
std::optional<std::uint64_t> footprintBytes(qint64 pid = 0);
// The same from the text of a status file.
std::optional<std::uint64_t> footprintFromStatus(const QString& statusText);

// What is resident in all (VmRSS) and, of that, the pages of mapped files
// (RssFile), which the footprint leaves out: a process that maps and reads
// files can be large in memory while its footprint stays small.
struct Resident {
    std::uint64_t bytes = 0;
    std::uint64_t fileBytes = 0;
};
std::optional<Resident> residentBytes(qint64 pid = 0);
// The same from the text of a status file; none without VmRSS.
std::optional<Resident> residentFromStatus(const QString& statusText);

// The mappings of /proc/<pid>/smaps grouped by what they map (a library's or
// file's name, "[heap]", "[stack]", "anonymous"), largest dirty first, as a
// table: a header line "Dirty      Clean      Swapped    Regions Category",
// a rule of hyphens, then one row per category such as
// "412 MB     0 B        0 B        3       anonymous". Empty when the file
// cannot be read.
QString categoryTable(qint64 pid = 0);
QString categoryTableFromSmaps(const QString& smapsText);

}  // namespace ProcessMemory

}  // namespace corvallet
