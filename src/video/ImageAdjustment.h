#pragma once

namespace corvallet {

// The operator's brightness, contrast and saturation for the programme
// picture. The fields are not limited on assignment; every user limits them
// with clamped() first. Equal only when all three fields are exactly equal.
struct ImageAdjustment {
    double brightness = 0.0;  // -0.5 ... 0.5; not finite: 0
    double contrast = 1.0;    // 0.5 ... 1.5; not finite: 1
    double saturation = 1.0;  // 0 ... 2; not finite: 1

    bool operator==(const ImageAdjustment&) const = default;

    static ImageAdjustment clamped(double brightness, double contrast, double saturation);
    // Neutral once limited: each value within 0.001 of its neutral value.
    static bool isNeutral(double brightness, double contrast, double saturation);

    ImageAdjustment clamped() const { return clamped(brightness, contrast, saturation); }
    bool isNeutral() const { return isNeutral(brightness, contrast, saturation); }
};

}  // namespace corvallet
