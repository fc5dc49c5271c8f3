/*
 * Default monitor steps that touch no printer: opening, starting, ending and closing report
 * success, while both writes return 0, which the interface treats as not taken.
 */
#include "ZVPortMonitorIf.h"

ZVPortMonitorIf::ZVPortMonitorIf() : m_network(std::make_unique<ZVNetworkInfo>()) {}

ZVPortMonitorIf::~ZVPortMonitorIf() = default;

bool ZVPortMonitorIf::openPort(unsigned long)
{
    return true;
}

bool ZVPortMonitorIf::startDocPort(std::string const&, std::string const&)
{
    return true;
}

long ZVPortMonitorIf::writeDocPort(unsigned char const*, long)
{
    return 0;
}

long long ZVPortMonitorIf::writeDocPortFile(int, long long)
{
    return 0;
}

bool ZVPortMonitorIf::endDocPort()
{
    return true;
}

bool ZVPortMonitorIf::closePort()
{
    return true;
}
