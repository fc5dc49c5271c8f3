#pragma once
// The controller answers each backend's pipe connection on a thread of its
// own, and the C library gives every thread that allocates while the others
// hold theirs an arena of its own (up to eight a core), whose freed pages
// it keeps: over weeks of jobs the controller's resident memory grew with
// them. Its threads allocate little and briefly, so two arenas serve them.
// Call before the first thread starts; later threads share the two.
void zvLimitMallocArenas();
