/*
 * Constructors that only pass the message on; a TimeoutException reaches std::runtime_error
 * through OperationCancelledException, so what() returns the given message for both.
 */
#include "CancellationExceptions.h"

namespace VNT::Cancellation {

OperationCancelledException::OperationCancelledException(const char* message) : std::runtime_error(message) {}

OperationCancelledException::OperationCancelledException(const std::string& message) : std::runtime_error(message) {}

TimeoutException::TimeoutException(const char* message) : OperationCancelledException(message) {}

TimeoutException::TimeoutException(const std::string& message) : OperationCancelledException(message) {}

} // namespace VNT::Cancellation
