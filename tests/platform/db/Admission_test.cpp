/*
 * Tests a gate that limits how many threads are inside at once. An Admission object takes a place
 * for its scope, and waiters queue and go in in arrival order. A nested Admission on a thread
 * already inside takes no new place. Raising or removing the limit lets waiters in, and a wait
 * past the longest allowed lets a thread in above the limit. The tests poll admissionState()'s
 * inside and waiting counts to order their threads, and the last test shows that an open
 * Connection holds its thread's place.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/db/Admission.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "tests/support/Database.h"

using platform::db::Admission;
using platform::db::admissionState;
using platform::db::Connection;
using platform::db::Query;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Each test sets the limit and the longest wait it needs and leaves the defaults behind.
class AdmissionTest : public ::testing::Test {
protected:
    // Sixty seconds keeps every waiter behind the limit for the length of a test, unless the test
    // shortens the wait itself.
    void SetUp() override { platform::db::setAdmissionMaxWait(60s); }
    // Restores the default limit and a one-second wait, so a limit set by one test does not leak
    // into the next.
    void TearDown() override {
        platform::db::setAdmissionLimit(platform::db::defaultAdmissionLimit());
        platform::db::setAdmissionMaxWait(1000ms);
    }

    // Polls every millisecond for up to ten seconds and returns false on timeout, so an ASSERT
    // fails instead of hanging the suite.
    static bool esperaAte(const std::function<bool()>& condicao) {
        const auto limite = Clock::now() + 10s;
        while (!condicao()) {
            if (Clock::now() > limite) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
};

TEST_F(AdmissionTest, WaitersGoInInTheOrderTheyCame) {
    // With a limit of one, primeiro holds the only place and all six threads must queue behind it.
    platform::db::setAdmissionLimit(1);
    std::vector<int> ordem;
    std::mutex m;
    std::vector<std::thread> threads;
    {
        Admission primeiro;
        for (int i = 0; i < 6; ++i) {
            // Each thread records its index once admitted; the mutex guards the shared vector
            // while admitted threads overlap.
            threads.emplace_back([&, i] {
                Admission a;
                std::lock_guard lock(m);
                ordem.push_back(i);
            });
            // The next one arrives only once this one is queued.
            ASSERT_TRUE(esperaAte([&] { return admissionState().waiting == i + 1; }));
        }
        // Nobody got in while primeiro still holds the place.
        EXPECT_TRUE(ordem.empty());
    }
    // Leaving the block freed primeiro's place, so the six threads pass one at a time in their
    // queue order.
    for (auto& t : threads) t.join();
    EXPECT_EQ(ordem, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(admissionState().inside, 0);
}

TEST_F(AdmissionTest, NeverMoreInsideThanTheLimit) {
    static const int kLimites[] = {1, 3, 5};
    for (int limite : kLimites) {
        platform::db::setAdmissionLimit(limite);
        std::atomic<int> dentro{0}, maximo{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 16; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 20; ++i) {
                    Admission a;
                    int agora = ++dentro;
                    // Raises maximo to agora when agora is larger; a failed compare_exchange
                    // reloads m, and the loop ends once maximo is at least agora.
                    for (int m = maximo; agora > m && !maximo.compare_exchange_weak(m, agora);) {
                    }
                    std::this_thread::sleep_for(100us);
                    --dentro;
                }
            });
        for (auto& t : threads) t.join();
        // Equality and not just at most: sixteen threads sleeping inside are expected to fill
        // every place of each limit.
        EXPECT_EQ(maximo.load(), limite);
    }
}

TEST_F(AdmissionTest, AThreadInsideIsNeverMadeToWaitForItself) {
    platform::db::setAdmissionLimit(1);
    std::thread outra;
    {
        Admission chamada;
        // Someone waits for the only place while this call opens a second and third one.
        outra = std::thread([] { Admission a; });
        // The outside thread is queued for the one place before the nested entries start.
        ASSERT_TRUE(esperaAte([] { return admissionState().waiting == 1; }));
        const auto inicio = Clock::now();
        {
            Admission segunda;
            Admission terceira;
        }
        // The nested entries went in at once, although a waiter was queued ahead of them.
        EXPECT_LT(Clock::now() - inicio, 1s);
        EXPECT_EQ(admissionState().inside, 1);
        EXPECT_EQ(admissionState().waiting, 1);  // the inner places did not free the outer one
    }
    outra.join();
    EXPECT_EQ(admissionState().inside, 0);
}

TEST_F(AdmissionTest, RaisingTheLimitLetsWaitersInAtOnce) {
    platform::db::setAdmissionLimit(1);
    Admission primeiro;
    std::atomic<int> entraram{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            Admission a;
            ++entraram;
        });
    ASSERT_TRUE(esperaAte([] { return admissionState().waiting == 3; }));
    // A limit of zero removes the limit, so all three queued waiters go in without primeiro
    // leaving.
    platform::db::setAdmissionLimit(0);  // no limit
    for (auto& t : threads) t.join();
    EXPECT_EQ(entraram.load(), 3);
}

TEST_F(AdmissionTest, AWaitLongerThanTheLongestGoesInAboveTheLimit) {
    platform::db::setAdmissionLimit(1);
    // With a limit of one and a 100 ms longest wait, the thread waits at least that long and then
    // goes in beside preso, making two inside.
    platform::db::setAdmissionMaxWait(100ms);
    Admission preso;  // as a call stuck on a row lock would hold it
    const auto inicio = Clock::now();
    std::thread([] {
        Admission a;
        EXPECT_EQ(admissionState().inside, 2);
    }).join();
    const auto esperou = Clock::now() - inicio;
    EXPECT_GE(esperou, 100ms);
    EXPECT_LT(esperou, 5s);
    EXPECT_EQ(admissionState().waiting, 0);
}

// A connection holds its thread's place while open: a call opens its first connection and waits
// there, and a writer that opens a second connection for a document id does not.
TEST_F(AdmissionTest, ConnectionsHoldThePlaceOfTheirThread) {
    // The generator serves the second connection's selection in the first part.
    testsupport::TestDatabase db(testsupport::TestDatabase::Content::Empty,
                                 "CREATE GENERATOR GEN_NF_ID;");
    // Eight threads share two places. Each thread waits at its first connection, and the second
    // connection on the same thread must not wait again, or two threads holding both places would
    // each wait for a third.
    platform::db::setAdmissionLimit(2);
    constexpr int kChamadas = 8;
    std::atomic<int> feitas{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kChamadas; ++t)
        threads.emplace_back([&] {
            Connection escrita(db.params());
            platform::db::Transaction tra(escrita);
            tra.start();
            EXPECT_LE(admissionState().inside, 2);
            Connection id(db.params());  // a second attachment on the same thread
            Query q(id);
            q.setSQL("SELECT GEN_ID(GEN_NF_ID, 1) AS ID FROM RDB$DATABASE");
            q.open();
            tra.commit();
            ++feitas;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(feitas.load(), kChamadas);
    EXPECT_EQ(admissionState().inside, 0);

    // Second part: with one place, an opened connection holds it, so another thread's open waits
    // until close() frees it.
    platform::db::setAdmissionLimit(1);
    Connection aberta(db.params());
    aberta.open();
    std::atomic<bool> abriu{false};
    std::thread outra([&] {
        Connection c(db.params());
        c.open();
        abriu = true;
    });
    ASSERT_TRUE(esperaAte([] { return admissionState().waiting == 1; }));
    EXPECT_FALSE(abriu.load());
    aberta.close();
    outra.join();
    EXPECT_TRUE(abriu.load());
    // Drops the pooled attachments that these connections left behind.
    platform::db::clearPool();
}

}  // namespace
