#include "ZVGroups.h"

namespace {

constexpr char kProductAdminGroup[] = "admin";
constexpr char kLocalAdminGroup[] = "sudo";

} // namespace

std::string zvLocalGroupName(std::string const& productGroup)
{
    return productGroup == kProductAdminGroup ? kLocalAdminGroup : productGroup;
}
