#include "library/HoverThumbnails.h"

#include "foundation/UserDefaults.h"

#include <cmath>
#include <limits>

namespace corvallet {

int hoverBucket(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0) {
        return 0;
    }
    // Past the range of int the bucket sticks at its top rather than wrapping.
    if (seconds >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(std::floor(seconds));
}

bool hoverThumbnailsEnabled(const UserDefaults& defaults)
{
    const std::optional<QVariant> stored = defaults.object(hoverThumbnailsKey());
    if (stored && stored->typeId() == QMetaType::Bool) {
        return stored->toBool();
    }
    return true;
}

}  // namespace corvallet
