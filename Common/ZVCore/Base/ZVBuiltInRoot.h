#pragma once

// The product root this program was built for: where the product paths lie
// when ZV_ROOT is not set (empty: the paths as the product names them).
// It is the only definition in its library, so that a program linked with
// its own definition (the packaged programs, a test) takes that one instead.
char const* zvBuiltInRoot();
