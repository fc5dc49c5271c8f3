#pragma once
// Thrown by a cancelled token. A time-out is a kind of cancellation, so a
// handler for OperationCancelledException also catches TimeoutException.

#include <stdexcept>
#include <string>

namespace VNT::Cancellation {

class OperationCancelledException : public std::runtime_error
{
public:
    explicit OperationCancelledException(const char* message);
    explicit OperationCancelledException(const std::string& message);
};

class TimeoutException : public OperationCancelledException
{
public:
    explicit TimeoutException(const char* message);
    explicit TimeoutException(const std::string& message);
};

} // namespace VNT::Cancellation
