/*
 * Tests the GLib owning pointers. For GObjectPtr it checks that adopt takes over an existing
 * reference, that ref adds one, and that moves hand the single reference on until destruction
 * drops it exactly once. For GBytesPtr and GErrorPtr it checks that out() frees the held value
 * before returning the slot's address for a C call to fill.
 */
#include <utility>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/glib/gobject_ptr.h"

namespace {

using platform::glib::GBytesPtr;
using platform::glib::GErrorPtr;
using platform::glib::GObjectPtr;

// Reads the reference count with an atomic load.
unsigned references(GObject* object) { return g_atomic_int_get(&object->ref_count); }

TEST(GObjectPtr, drops_the_reference_it_owns_exactly_once)
{
    bool finalized = false;
    auto* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    // The weak-reference callback runs at finalization and sets the flag, showing exactly when the
    // last reference goes.
    g_object_weak_ref(object, [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &finalized);
    {
        auto owner = GObjectPtr<GObject>::adopt(object);
        EXPECT_EQ(references(object), 1u) << "adopting takes no reference of its own";
        {
            // ref takes a reference of its own, which is released when second leaves this block.
            auto second = GObjectPtr<GObject>::ref(object);
            EXPECT_EQ(references(object), 2u);
        }
        EXPECT_EQ(references(object), 1u);

        auto moved = std::move(owner);
        EXPECT_FALSE(owner);
        EXPECT_EQ(moved.get(), object);
        EXPECT_EQ(references(object), 1u) << "a move hands the reference over";

        GObjectPtr<GObject> assigned;
        // Move assignment into an empty pointer keeps the count at one. Only the end of the block
        // releases it and finalizes the object.
        assigned = std::move(moved);
        EXPECT_EQ(references(object), 1u);
        EXPECT_FALSE(finalized);
    }
    EXPECT_TRUE(finalized);
}

TEST(GLibPtr, an_out_argument_releases_the_value_held_before)
{
    int freed = 0;
    auto count_free = [](gpointer counter) { ++*static_cast<int*>(counter); };
    GBytesPtr bytes(g_bytes_new_with_free_func("x", 1, count_free, &freed));
    // out() frees the held bytes at once, as the counter reaching 1 shows, and returns a now-null
    // slot.
    GBytes** slot = bytes.out();
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(*slot, nullptr);
    *slot = g_bytes_new_with_free_func("y", 1, count_free, &freed);
    // A move hands the new bytes over without freeing them. reset() then frees them, bringing the
    // count to 2.
    GBytesPtr other(std::move(bytes));
    EXPECT_FALSE(bytes);
    EXPECT_EQ(freed, 1);
    other.reset();
    EXPECT_EQ(freed, 2);

    // One error owner serves call after call: each call finds an empty slot, as GLib requires (it
    // warns about an error set over another, which aborts here).
    auto old_fatal = g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL));
    GErrorPtr error;
    // The second out() frees the first error, so the second call finds an empty slot and never
    // warns. Since warnings are fatal here, that warning would otherwise abort the test.
    g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "first");
    g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_FAILED, "second");
    g_log_set_always_fatal(old_fatal);
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->message, "second");
    EXPECT_TRUE(g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_FAILED));
}

}
