#pragma once

#include <QStringList>

class QTextStream;

namespace corvallet::mp4box {

// The project's own MP4Box: the few commands the application runs, with the
// arguments and output lines it relies on.
//
//   MP4Box -p=0 -set-meta NULL -set-meta QDLX -tmp <dir>
//          -add-item <file>:name=<item name>:mime=<content type> -out <rewritten> <movie>
//   MP4Box -p=0 -info <movie>
//   MP4Box -p=0 -dump-item <item ID> <movie>     (writes the item into the working folder)
//
// The movie given as input is only ever read. Failures print one line starting
// with "Error: " on standard error and exit with status 1.
class Mp4BoxTool {
public:
    static int run(const QStringList& arguments, QTextStream& out, QTextStream& err);
};

}  // namespace corvallet::mp4box
