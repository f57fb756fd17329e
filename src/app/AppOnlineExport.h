#pragma once

#include "export/OnlineExport.h"

namespace corvallet {

// The export entry's neighbours in the running application: the copy route
// is the section export (SectionClipWriter, the same cut the sections panel
// and the clip export sheet use), and exported MPEG-4 files receive the
// recording's cue metadata. The export sheet hands these to
// OnlineExport::runOnlineExport on its worker.
OnlineExport::Services appOnlineExportServices();

}  // namespace corvallet
