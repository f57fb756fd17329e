#pragma once

namespace corvallet {

// Which recording of a comparison something belongs to.
enum class ComparisonSide { a, b };

}  // namespace corvallet
