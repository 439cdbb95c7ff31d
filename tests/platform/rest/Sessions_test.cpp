/*
 * Exercises the Sessions store only through its public calls: create hands out ids, touch accepts
 * an id and renews it within the lifetime given to the constructor, count reports how many ids are
 * held, and clear drops them all. The first test traces expiry with real sleeps, the second bounds
 * the store by the maximum passed as the second constructor argument, and the third creates ids
 * from 16 threads at once and expects every one to be distinct and still accepted.
 */
#include "platform/rest/Sessions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::rest::Sessions;

TEST(Sessions, IssuedRenewedAndExpired) {
    // With a 500 ms lifetime, kept is touched every 100 ms, so it never sits idle for more than
    // about 100 ms, while dropped is never touched and has been idle for about 600 ms by the first
    // refusal.
    Sessions sessions(500ms);
    const std::string kept = sessions.create();
    const std::string dropped = sessions.create();
    // "<a>.<b>.<c>", digits only.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '.'), 2);
    EXPECT_EQ(kept.find_first_not_of("0123456789."), std::string::npos);
    EXPECT_NE(kept, dropped);
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(sessions.touch(kept)) << i;  // every call renews it
    }
    EXPECT_FALSE(sessions.touch(dropped));  // 600 ms without a call
    // A refused id is not brought back by calling touch on it again.
    EXPECT_FALSE(sessions.touch(dropped));  // and it stays refused
    // Only ids in the form handed out: no other spelling of the same numbers.
    const std::string padded = "0" + kept;
    EXPECT_FALSE(sessions.touch(padded));
    EXPECT_FALSE(sessions.touch(kept + "."));
    EXPECT_FALSE(sessions.touch(" " + kept));
    EXPECT_FALSE(sessions.touch("1.2.3"));
    EXPECT_FALSE(sessions.touch(""));
    // clear drops even an id that is still live, and count must then be zero.
    sessions.clear();
    EXPECT_FALSE(sessions.touch(kept));
    EXPECT_EQ(sessions.count(), 0u);
}

TEST(Sessions, BoundedWithTheRecentKept) {
    static const struct {
        size_t max;
        size_t created;
    } kCases[] = {{1, 10}, {10, 100}, {100, 5000}, {20000, 30000}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.max);
        Sessions sessions(std::chrono::minutes(20), c.max);
        std::string last;
        for (size_t i = 0; i < c.created; ++i) {
            last = sessions.create();
            // ASSERT ends the case at the first overflow instead of reporting thousands of
            // failures.
            ASSERT_LE(sessions.count(), c.max);
        }
        EXPECT_TRUE(sessions.touch(last));
        // The newest id must survive eviction, and the store must keep at least half its room in
        // use; with integer division max 1 gives 0 and max 20000 gives 10000.
        EXPECT_GE(sessions.count(), c.max / 2);
    }
}

TEST(Sessions, ManyThreadsGetDistinctIds) {
    Sessions sessions;
    constexpr int kThreads = 16;
    constexpr int kEach = 1000;
    std::vector<std::vector<std::string>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) ids[t].push_back(sessions.create());
        });
    for (auto& t : threads) t.join();
    std::set<std::string> all;
    for (const auto& list : ids) all.insert(list.begin(), list.end());
    // 16 × 1000 = 16000 ids are expected, and any duplicate would make the set smaller.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
    // The store must hold every created id, and each one must still be accepted.
    EXPECT_EQ(sessions.count(), all.size());
    for (const auto& id : all) ASSERT_TRUE(sessions.touch(id));
}
