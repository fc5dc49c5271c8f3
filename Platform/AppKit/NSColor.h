#pragma once
// Named colours, as far as the windows use them. A colour keeps its
// catalogue name so that dumps and back ends can tell the system colours
// apart; the components are what a back end paints with.
#include <memory>
#include <string>

class NSColor
{
public:
    NSColor(std::string name, double red, double green, double blue, double alpha = 1.0);

    std::string const& zvName() const { return m_name; }
    double redComponent() const { return m_red; }
    double greenComponent() const { return m_green; }
    double blueComponent() const { return m_blue; }
    double alphaComponent() const { return m_alpha; }

    static std::shared_ptr<NSColor> controlTextColor();
    static std::shared_ptr<NSColor> disabledControlTextColor();
    static std::shared_ptr<NSColor> whiteColor();

private:
    std::string m_name;
    double m_red;
    double m_green;
    double m_blue;
    double m_alpha;
};
