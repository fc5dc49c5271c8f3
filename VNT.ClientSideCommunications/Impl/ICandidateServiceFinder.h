#pragma once
// Picks the endpoint for each attempt of one call; belongs to that call.
// Asking for the next candidate means that the current one failed, and
// destroying the finder while a candidate is current counts it as failed.
#include "CandidateService.h"
#include "Interface.h"

#include "Token.h"

namespace VNT::ClientCommunications {

class ICandidateServiceFinder : public Interface
{
public:
    // May wait for a retry time or for the call's turn; a cancelled token
    // ends the wait within about 250 ms with the cancellation exception.
    virtual CandidateService next(VNT::Cancellation::Token token) = 0;
    // The current candidate gave a final answer.
    virtual void succeededWithCurrentCandidate() = 0;
};

} // namespace VNT::ClientCommunications
