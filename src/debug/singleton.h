#pragma once
// Program-wide instance templates.
//
// Singleton<T>: one instance for the whole program, built on first use (which
// is thread-safe and sidesteps the order of static initialisation between
// libraries).
//
// SingletonEx<T>: the object under construction registers itself as the
// instance, so start-up owns its lifetime while everybody else reaches it
// through instance(). The pointer is atomic because listener threads read it.

#include <atomic>

template <class T>
class Singleton {
public:
    static T& instance()
    {
        static T object;
        return object;
    }

protected:
    Singleton() = default;
    ~Singleton() = default;
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;
};

template <class T>
class SingletonEx {
public:
    /// The registered object, or nullptr while none exists.
    static T* instance() { return static_cast<T*>(s_instance.load(std::memory_order_acquire)); }

protected:
    // The base pointer is kept, not a T*: while this constructor and the
    // destructor run, the object is not (or no longer) a T, and casting it
    // to one then is undefined. instance() casts once the T is whole.
    SingletonEx() { s_instance.store(this, std::memory_order_release); }
    ~SingletonEx()
    {
        SingletonEx* self = this;
        s_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    }
    SingletonEx(const SingletonEx&) = delete;
    SingletonEx& operator=(const SingletonEx&) = delete;

private:
    static inline std::atomic<SingletonEx*> s_instance{nullptr};
};
