// Channel<T>: an unbounded first-in-first-out queue between threads, with
// any number of senders and one receiver.
//
// Sending never blocks; it fails only when the receiver is gone. The receiver
// waits on a condition variable (never by polling) for one message, at most
// until a deadline on the monotonic clock, and tells the three outcomes
// apart: a message, the deadline passed, or every sender gone with the queue
// drained (disconnected). Messages queued before the last sender went are
// still delivered.
//
// Senders are copied to add a sender; a moved-from or reset sender counts no
// more. When the receiver goes, queued messages are dropped and later sends
// fail.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qel {

template <class T>
class Sender;
template <class T>
class Receiver;

namespace channel_detail {

template <class T>
struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
};

}  // namespace channel_detail

enum class RecvStatus { Received, Timeout, Disconnected };

template <class T>
struct Received {
    RecvStatus status = RecvStatus::Timeout;
    std::optional<T> message;  // present exactly when status is Received
};

template <class T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { reset(); }

    // Queues the message; false when the receiver is gone (the message is dropped).
    bool send(T message) const {
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(message));
        }
        state_->ready.notify_one();
        return true;
    }

    // Stops counting as a sender.
    void reset() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->ready.notify_all();
        state_.reset();
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();

    explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {
        attach();
    }
    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // One message, waiting at most until `deadline`; a deadline already
    // passed only takes a message that is waiting.
    Received<T> recv_until(std::chrono::steady_clock::time_point deadline) {
        if (!state_) return {RecvStatus::Disconnected, std::nullopt};
        std::unique_lock lock(state_->mutex);
        const auto settled = [&] { return !state_->queue.empty() || state_->senders == 0; };
        if (deadline == std::chrono::steady_clock::time_point::max()) {
            state_->ready.wait(lock, settled);
        } else {
            state_->ready.wait_until(lock, deadline, settled);
        }
        if (!state_->queue.empty()) {
            Received<T> r{RecvStatus::Received, std::move(state_->queue.front())};
            state_->queue.pop_front();
            return r;
        }
        if (state_->senders == 0) return {RecvStatus::Disconnected, std::nullopt};
        return {RecvStatus::Timeout, std::nullopt};
    }

    // Waits at most `wait` (nothing when it is not positive; without a
    // deadline when it reaches beyond the clock's range).
    Received<T> recv_for(std::chrono::nanoseconds wait) {
        using Clock = std::chrono::steady_clock;
        const auto now = Clock::now();
        if (wait <= std::chrono::nanoseconds::zero()) return recv_until(now);
        if (wait >= Clock::time_point::max() - now) return recv_until(Clock::time_point::max());
        return recv_until(now + std::chrono::duration_cast<Clock::duration>(wait));
    }

    Received<T> try_recv() { return recv_until(std::chrono::steady_clock::now()); }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();

    explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

    void close() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_.reset();
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<channel_detail::State<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace qel
