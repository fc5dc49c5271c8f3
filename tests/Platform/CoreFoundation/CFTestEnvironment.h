/*
 * Saves a variable's current value and sets or removes the variable for the object's lifetime. On
 * destruction it puts the saved value back, or removes the variable if it had none, so one test's
 * change does not leak into later ones.
 */
#pragma once
// Sets (or, with null, removes) an environment variable for one scope.
#include <cstdlib>
#include <optional>
#include <string>

class ScopedEnvironment
{
public:
    ScopedEnvironment(char const* name, char const* value) : name_(name)
    {
        if (char const* previous = std::getenv(name))
            previous_ = previous;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Copies are deleted so the restore runs exactly once.
    ScopedEnvironment(ScopedEnvironment const&) = delete;
    ScopedEnvironment& operator=(ScopedEnvironment const&) = delete;
    ~ScopedEnvironment()
    {
        if (previous_)
            setenv(name_.c_str(), previous_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> previous_;
};
