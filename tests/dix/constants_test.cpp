/*
 * Compares the server's protocol constants with externally linked tables and literal numbers, so
 * that a renumbered constant fails here.
 */
#include <gtest/gtest.h>

#include "client.h"
#include "events.h"
#include "misc.h"

// The arrays have no visible length, so the indexes used below must stay within their definitions.
extern const int xErrorCodes[];
extern const int xCloseModes[];
extern const int xEventTypes[];

namespace {

TEST(ConstantsTest, ErrorCodesAndCloseModesMatchTheProtocol) {
    // The list runs in numeric order from Success, 0, to BadImplementation, 17, so the index
    // printed on a failure is also the error code.
    const int ours[] = {Success,   BadRequest, BadValue,         BadWindow, BadPixmap,
                        BadAtom,   BadCursor,  BadFont,          BadMatch,  BadDrawable,
                        BadAccess, BadAlloc,   BadColor,         BadGC,     BadIDChoice,
                        BadName,   BadLength,  BadImplementation};
    for (size_t i = 0; i < std::size(ours); i++) {
        EXPECT_EQ(ours[i], xErrorCodes[i]) << i;
    }
    EXPECT_EQ(CloseDestroyAll, xCloseModes[0]);
    EXPECT_EQ(CloseRetainPermanent, xCloseModes[1]);
    EXPECT_EQ(CloseRetainTemporary, xCloseModes[2]);
    // The event types the swap tables and their tests are built on.
    EXPECT_EQ(xEventTypes[0], 2);
    EXPECT_EQ(xEventTypes[1], 11);
    EXPECT_EQ(xEventTypes[2], 33);
    EXPECT_EQ(xEventTypes[3], 34) << "core events end at 34";
    // The flag lies above the highest core event type, 34, so it can be added to a type without
    // changing it.
    EXPECT_EQ(SEND_EVENT_BIT, 0x80);
}

} // namespace
