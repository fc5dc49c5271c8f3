// Entry point of the send backend "zvtrans".
#include "ZVTraceTerminator.h"
#include "ZVTransBackend.h"

int main(int argc, char** argv)
{
    ZVTraceTerminator const terminator;
    try {
        return ZVTransMain(argc, argv);
    } catch (...) {
        // Caught so that the terminator runs while the stack unwinds.
        return kTransExitFailed;
    }
}
