#pragma once
// While the object lives, every copy the load-path setters make fails, as
// when memory runs out (ZVFileUtil.h). One at a time, from the test's
// thread.
#include "ZVFileUtil.h"

#include <cstddef>

namespace zvtest {

class FailingLoadPathCopy
{
public:
    FailingLoadPathCopy()
    {
        zvSetLoadPathCopy([](char const*, std::size_t) -> char* { return nullptr; });
    }
    ~FailingLoadPathCopy() { zvSetLoadPathCopy(nullptr); }
    FailingLoadPathCopy(FailingLoadPathCopy const&) = delete;
    FailingLoadPathCopy& operator=(FailingLoadPathCopy const&) = delete;
};

} // namespace zvtest
