// A value behind a mutex that becomes unusable ("poisoned") when a holder fails while holding it,
// that is, when an exception leaves the scope of a lock guard. Every later lock attempt then
// reports the poisoning, and the callers fail with their own message: half-updated shared state
// is never handed out again.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>

namespace lumora::host {

template <class T>
class Guarded {
public:
    class Lock {
    public:
        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        Lock(Lock&& other) noexcept
            : owner_(other.owner_), guard_(std::move(other.guard_)), exceptions_(other.exceptions_) {
            other.owner_ = nullptr;
        }
        ~Lock() {
            if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
        }

    private:
        friend class Guarded;
        explicit Lock(Guarded& owner)
            : owner_(&owner), guard_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
        Guarded* owner_;
        std::unique_lock<std::mutex> guard_;
        int exceptions_;
    };

    // The locked value, or none when the mutex is poisoned (the lock is released again at once).
    std::optional<Lock> lock() {
        Lock held(*this);
        if (poisoned_) return std::nullopt;
        return std::optional<Lock>(std::move(held));
    }

    bool poisoned() const { return poisoned_; }

    // For tests and fault injection: mark the mutex as failed-while-held.
    void poison() { poisoned_ = true; }

private:
    std::mutex mutex_;
    T value_{};
    std::atomic<bool> poisoned_{false};
};

}  // namespace lumora::host
