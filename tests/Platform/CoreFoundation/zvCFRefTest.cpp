/*
 * Tests zvCFRef, an owning handle for CF references. Each test keeps its own reference from
 * watched, so retain counts stay readable after the handles under test let go. The cases cover
 * taking a +1 reference with zvCFAssume versus adding one with zvCFRetain, moving, reset versus
 * release, out() for Copy-style functions, and null.
 */
#include "zvCFRef.h"
#include "CFString.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// A string the test keeps its own reference to, so counts stay observable
// after the owners under test have let go.
zvCFRef<CFStringRef> watched(char const* text)
{
    // zvCFAssume takes over the +1 from the Create call without retaining, so the count starts at
    // 1.
    return zvCFRef(zvCFAssume, CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
}

// As a Copy function that hands out its result through a pointer does.
void copyInto(CFStringRef source, CFStringRef* out)
{
    *out = static_cast<CFStringRef>(CFRetain(source));
}

TEST(zvCFRef, AssumesOrRetainsAsToldAndReleasesOnce)
{
    struct Case
    {
        char const* name;
        bool retain;
    };
    Case const cases[] = {
        {.name = "assume a +1 reference", .retain = false},
        {.name = "retain a borrowed one", .retain = true},
    };
    for (Case const& c : cases) {
        auto const text = watched("text");
        {
            // Both paths leave the owner holding exactly one reference: zvCFRetain adds one to a
            // borrowed pointer, and zvCFAssume takes over the explicit CFRetain.
            zvCFRef const owner = c.retain ? zvCFRef(zvCFRetain, text.get())
                                           : zvCFRef(zvCFAssume, static_cast<CFStringRef>(CFRetain(text.get())));
            EXPECT_EQ(owner.get(), text.get()) << c.name;
            EXPECT_TRUE(owner) << c.name;
            EXPECT_EQ(CFGetRetainCount(text.get()), 2) << c.name;
        }
        EXPECT_EQ(CFGetRetainCount(text.get()), 1) << c.name;
    }
}

TEST(zvCFRef, MoveHandsTheReferenceOverAndReleasesTheReplacedOne)
{
    auto const first = watched("first");
    auto const second = watched("second");
    zvCFRef source(zvCFRetain, first.get());
    zvCFRef target(std::move(source));
    EXPECT_FALSE(source);
    EXPECT_EQ(target.get(), first.get());
    // Moving transfers the reference without a retain, so the count stays 2 and source is left
    // empty.
    EXPECT_EQ(CFGetRetainCount(first.get()), 2);

    zvCFRef other(zvCFRetain, second.get());
    // Move-assigning releases the reference other held on second, bringing second back to 1.
    other = std::move(target);
    EXPECT_FALSE(target);
    EXPECT_EQ(other.get(), first.get());
    EXPECT_EQ(CFGetRetainCount(first.get()), 2);
    EXPECT_EQ(CFGetRetainCount(second.get()), 1);
}

TEST(zvCFRef, ResetReleasesWhileReleaseHandsTheReferenceOut)
{
    auto const text = watched("text");
    zvCFRef owner(zvCFRetain, text.get());
    owner.reset();
    EXPECT_FALSE(owner);
    EXPECT_EQ(CFGetRetainCount(text.get()), 1);

    zvCFRef handing(zvCFRetain, text.get());
    // release() hands the reference out without releasing it. The count stays 2 until taken
    // assumes it and releases it at scope end.
    CFStringRef const handed = handing.release();
    EXPECT_EQ(handed, text.get());
    EXPECT_FALSE(handing);
    EXPECT_EQ(CFGetRetainCount(text.get()), 2);
    zvCFRef const taken(zvCFAssume, handed);
    EXPECT_EQ(CFGetRetainCount(text.get()), 2);
}

TEST(zvCFRef, OutReleasesTheHeldReferenceAndOwnsTheOneWrittenThere)
{
    auto const first = watched("first");
    auto const second = watched("second");
    zvCFRef owner(zvCFRetain, first.get());
    // out() releases first before the call writes second's +1 reference into the owner.
    copyInto(second.get(), owner.out());
    EXPECT_EQ(CFGetRetainCount(first.get()), 1);
    EXPECT_EQ(owner.get(), second.get());
    EXPECT_EQ(CFGetRetainCount(second.get()), 2);
    owner.reset();
    EXPECT_EQ(CFGetRetainCount(second.get()), 1);
}

TEST(zvCFRef, NullIsAnEmptyOwner)
{
    zvCFRef<CFStringRef> empty;
    zvCFRef const assumed(zvCFAssume, CFStringRef{nullptr});
    zvCFRef const retained(zvCFRetain, CFStringRef{nullptr});
    EXPECT_FALSE(empty);
    EXPECT_FALSE(assumed);
    EXPECT_FALSE(retained);
    empty.reset();
    EXPECT_EQ(empty.release(), nullptr);
}

} // namespace
