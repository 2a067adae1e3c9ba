/*
 * A small colour value whose operations are all constexpr, so constants can be built at compile
 * time. Components are stored as passed, without clamping, and the getters hand them back
 * unchanged.
 */
#pragma once

namespace ui {

// An RGBA colour, components from 0 to 1.
class Color {
public:
    constexpr Color() = default;
    constexpr Color(double r, double g, double b, double a = 1.0) : r_(r), g_(g), b_(b), a_(a) {}
    static constexpr Color fromRGB255(int r, int g, int b, double a = 1.0) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
    static constexpr Color white(double w, double a) { return {w, w, w, a}; }

    static constexpr Color clearColor() { return {0, 0, 0, 0}; }
    static constexpr Color blackColor() { return {0, 0, 0, 1}; }
    static constexpr Color whiteColor() { return {1, 1, 1, 1}; }
    static constexpr Color grayColor() { return {0.5, 0.5, 0.5, 1}; }
    static constexpr Color lightGrayColor() { return {2 / 3.0, 2 / 3.0, 2 / 3.0, 1}; }
    static constexpr Color darkGrayColor() { return {1 / 3.0, 1 / 3.0, 1 / 3.0, 1}; }
    static constexpr Color redColor() { return {1, 0, 0, 1}; }
    static constexpr Color greenColor() { return {0, 1, 0, 1}; }
    static constexpr Color blueColor() { return {0, 0, 1, 1}; }
    static constexpr Color orangeColor() { return {1, 0.5, 0, 1}; }
    static constexpr Color yellowColor() { return {1, 1, 0, 1}; }

    constexpr double red() const { return r_; }
    constexpr double green() const { return g_; }
    constexpr double blue() const { return b_; }
    constexpr double alpha() const { return a_; }
    // Replaces the alpha and does not scale it; to fade a colour, pass its own alpha times the
    // factor.
    constexpr Color withAlpha(double a) const { return {r_, g_, b_, a}; }
    constexpr bool isClear() const { return a_ <= 0; }
    // Compares the doubles exactly: fromRGB255(128, 128, 128) is about 0.502 per component and so
    // differs from grayColor().
    constexpr bool operator==(const Color&) const = default;

private:
    // A default colour is transparent black, equal to clearColor().
    double r_ = 0, g_ = 0, b_ = 0, a_ = 0;
};

}  // namespace ui
