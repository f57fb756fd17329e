#pragma once

namespace corvallet {

// What a horizontal level meter draws, apart from the painting: the three
// colour zones along its length, the bar's extent and the peak marker's
// place and colour. The level and the peak are fractions of the length
// (0 nothing, 1 full); every caller uses the boundaries 0.7 and 0.85.
class LevelMeter {
public:
    enum class Zone { green, yellow, red };
    // sRGB components, 0 ... 1.
    struct Colour {
        double red = 0, green = 0, blue = 0;
        bool operator==(const Colour&) const = default;
    };

    static constexpr float kStandardYellowStart = 0.7f;
    static constexpr float kStandardRedStart = 0.85f;
    // The scale behind the bar is drawn at this opacity.
    static constexpr double kScaleOpacity = 0.18;
    // No marker for a peak at or below this.
    static constexpr float kMarkerThreshold = 0.015f;
    static constexpr double kMarkerWidth = 2;
    static constexpr double kCornerRadius = 2;
    static constexpr double kLevelAnimationSeconds = 0.05;

    float level = 0;
    float yellowStart = kStandardYellowStart;
    float redStart = kStandardRedStart;

    // The zone a value falls in (a boundary belongs to the zone it starts).
    Zone zone(float value) const;
    static Colour barColour(Zone zone);
    static Colour markerColour(Zone zone);

    // The bar's width on a meter `width` long: the level held within 0 ... 1,
    // so a NaN draws nothing and an overload fills the meter.
    double barWidth(double width) const;
    static bool showsMarker(float peak) { return peak > kMarkerThreshold; }
    // Where the 2-wide marker's leading edge sits; it never leaves the meter.
    static double markerOffset(double width, float peak);
};

}  // namespace corvallet
