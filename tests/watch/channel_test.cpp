/*
 * Checks the channel's contract through its results. A receive with nothing queued reports Timeout
 * while any sender is alive. Queued messages arrive in send order even after all senders are gone,
 * and only then is the channel Disconnected. A blocked wait wakes on a send or on the last
 * sender's reset.
 */
#include "watch/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/hang_limit.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

TEST(Channel, TimeoutIsToldFromDisconnection) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_EQ(rx.recv_for(10ms).status, RecvStatus::Timeout);
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Timeout);

    // The copy counts as a sender of its own, so resetting tx does not disconnect the channel.
    Sender<int> second = tx;
    tx.send(1);
    tx.send(2);
    tx.reset();
    // One sender left: still connected.
    auto first = rx.recv_for(0ms);
    ASSERT_EQ(first.status, RecvStatus::Received);
    EXPECT_EQ(*first.message, 1);
    second.reset();
    // Queued messages outlive the senders, in order; then disconnection.
    auto last = rx.recv_for(10ms);
    ASSERT_EQ(last.status, RecvStatus::Received);
    EXPECT_EQ(*last.message, 2);
    EXPECT_EQ(rx.recv_for(1h).status, RecvStatus::Disconnected);
}

TEST(Channel, SendFailsWhenReceiverGone) {
    auto [tx, rx] = make_channel<int>();
    { Receiver<int> gone = std::move(rx); }
    EXPECT_FALSE(tx.send(1));
    // A default-made sender has no channel, so its send fails too.
    EXPECT_FALSE(Sender<int>().send(1));
}

TEST(Channel, LongWaitWakesOnSendAndOnLastSenderGone) {
    auto [tx, rx] = make_channel<int>();
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(20ms);
        tx.send(7);
        std::this_thread::sleep_for(20ms);
        tx.reset();
    });
    auto got = rx.recv_for(1h);
    ASSERT_EQ(got.status, RecvStatus::Received);
    EXPECT_EQ(*got.message, 7);
    // Even with the farthest deadline, the wait returns once the thread resets the only sender.
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::time_point::max()).status,
              RecvStatus::Disconnected);
    sender.join();
    // Woken by each, not by the hour's end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, test::k_hang_limit);
}

}  // namespace
}  // namespace qel
