/*
 * Tests intrusive reference counting. A RefCounted object starts at count zero, each Ref that
 * holds it adds one, and the object is deleted when the last Ref lets go. The cases cover
 * assignment and self-assignment, null handles, conversion to base classes, copying the object
 * itself, and HelperRef, which counts a Plain object that has no count of its own. Each test
 * checks `destroyed`, reset by the fixture, to see how many deletions happened.
 */
#include "brisk/core/refcount.h"

#include <gtest/gtest.h>

using brisk::HelperRef;
using brisk::Ref;
using brisk::RefCounted;

namespace {

int destroyed = 0;

struct Counted : RefCounted {
    explicit Counted(int v = 0) : value(v) {}
    ~Counted() override { ++destroyed; }
    int value;
};

struct Derived : Counted {
    Derived() : Counted(7) {}
};

class RefTest : public testing::Test {
protected:
    void SetUp() override { destroyed = 0; }
};

TEST_F(RefTest, FirstRefMakesOneAndLastReleaseDeletes) {
    auto* object = new Counted;
    // A new object has count zero until a Ref takes it.
    EXPECT_EQ(object->refCount(), 0);
    {
        Ref<Counted> a(object);
        EXPECT_EQ(object->refCount(), 1);
        {
            Ref<Counted> b = a;
            EXPECT_EQ(object->refCount(), 2);
        }
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(object->refCount(), 1);
        EXPECT_EQ(a->value, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST_F(RefTest, AssignmentReleasesTheOldAndSurvivesSelfAssignment) {
    Ref<Counted> a(new Counted(1));
    Ref<Counted> empty;
    a = empty; // assigning null releases the old object
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(a);

    Ref<Counted> last(new Counted(2));
    Ref<Counted>& alias = last;
    // If self-assignment released before taking, the count would reach zero and the object would
    // be deleted; the checks show it stays at 1.
    last = alias;
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(last->value, 2);
    EXPECT_EQ(last->refCount(), 1);

    Ref<Counted> other = last;
    last = other; // two refs to one object
    EXPECT_EQ(last->refCount(), 2);
    // Assigning the raw pointer it already holds leaves the count at 2.
    last = last.get();
    EXPECT_EQ(last->refCount(), 2);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(RefTest, NullRefsDoNothing) {
    { Ref<Counted> a; }
    Ref<Counted> b;
    b = nullptr;
    EXPECT_EQ(destroyed, 0);
}

TEST_F(RefTest, DerivedConvertsToBaseAndCounts) {
    Ref<Derived> d(new Derived);
    Ref<Counted> base = d;
    Ref<RefCounted> root = d;
    // d, base and root all count the same object, so it is deleted only when root, the last of the
    // three, is cleared.
    EXPECT_EQ(d->refCount(), 3);
    d = nullptr;
    base = nullptr;
    EXPECT_EQ(destroyed, 0);
    root = nullptr;
    EXPECT_EQ(destroyed, 1);
}

TEST_F(RefTest, CountsAreNeverCopied) {
    Counted source(5);
    Ref<Counted> a(new Counted(6)), b = a, c = a;
    // Copying a counted object gives the copy count 0, and assigning into *a keeps the target's 3,
    // so counts never travel with data.
    Counted copy(*a);
    EXPECT_EQ(copy.refCount(), 0);
    EXPECT_EQ(copy.value, 6);
    *a = source; // copies the data, keeps the target's count
    EXPECT_EQ(a->refCount(), 3);
    EXPECT_EQ(a->value, 5);
}

struct Plain {
    explicit Plain(int* log) : log(log) {}
    // Each destruction turns log into log*10+1, so one destruction gives 1 and two would give 11.
    ~Plain() { *log = *log * 10 + 1; }
    int* log;
};

TEST_F(RefTest, HelperRefDestroysItsObjectOnceOnTheLastRelease) {
    int log = 0;
    auto* a = new HelperRef<Plain>(new Plain(&log));
    auto* b = new HelperRef<Plain>(*a);
    HelperRef<Plain> c;
    c = *b;
    delete a;
    delete b;
    EXPECT_EQ(log, 0);
    EXPECT_EQ(c->log, &log);
    c = HelperRef<Plain>();
    EXPECT_EQ(log, 1);

    HelperRef<Plain> null(nullptr);
    EXPECT_FALSE(null);
}

} // namespace
