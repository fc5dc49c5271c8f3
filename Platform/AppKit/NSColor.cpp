/*
 * Builds each system colour once, in a function-local static, so every call returns the same
 * shared object. Callers can then compare colours by pointer, while a directly constructed NSColor
 * is always a separate object.
 */
#include "NSColor.h"

NSColor::NSColor(std::string name, double red, double green, double blue, double alpha)
    : m_name(std::move(name)), m_red(red), m_green(green), m_blue(blue), m_alpha(alpha)
{
}

namespace {

// System colours are shared, so that a colour can be compared by identity.
std::shared_ptr<NSColor> shared(char const* name, double red, double green, double blue)
{
    return std::make_shared<NSColor>(name, red, green, blue);
}

} // namespace

std::shared_ptr<NSColor> NSColor::controlTextColor()
{
    // Created on the first call; C++ makes that initialisation happen once even across threads.
    static auto const color = shared("controlTextColor", 0, 0, 0);
    return color;
}

std::shared_ptr<NSColor> NSColor::disabledControlTextColor()
{
    static auto const color = shared("disabledControlTextColor", 0.5, 0.5, 0.5);
    return color;
}

std::shared_ptr<NSColor> NSColor::whiteColor()
{
    static auto const color = shared("whiteColor", 1, 1, 1);
    return color;
}
