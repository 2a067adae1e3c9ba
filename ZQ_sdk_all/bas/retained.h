#pragma once
// A pointer that owns one reference: either an implementation pointer
// (counted through its bio_base_t) or a handle (counted through the module's
// object table).

#include <type_traits>
#include <utility>

template <class P>
class retained {
public:
    retained() = default;
    retained(P p) : p_(p) { i_retain(); }
    retained(const retained& o) : p_(o.p_) { i_retain(); }
    retained(retained&& o) noexcept : p_(o.p_) { o.p_ = P(); }
    ~retained() { i_release(); }

    retained& operator=(const retained& o)
    {
        if (this != &o) {
            P old = p_;
            p_ = o.p_;
            i_retain();
            i_release_of(old);
        }
        return *this;
    }
    retained& operator=(retained&& o) noexcept
    {
        if (this != &o) {
            P old = p_;
            p_ = o.p_;
            o.p_ = P();
            i_release_of(old);
        }
        return *this;
    }
    retained& operator=(P p) { return *this = retained(p); }

    P get() const { return p_; }
    operator P() const { return p_; }
    explicit operator bool() const { return static_cast<bool>(p_); }

    auto operator->() const
    {
        if constexpr (std::is_pointer_v<P>)
            return p_;
        else
            return const_cast<P*>(&p_); // a handle is its own interface wrapper
    }
    auto& operator*() const
        requires std::is_pointer_v<P>
    {
        return *p_;
    }

    // Drops the reference now; the holder becomes empty.
    void reset() { i_release_of(std::exchange(p_, P())); }

private:
    void i_retain()
    {
        if (!p_)
            return;
        if constexpr (std::is_pointer_v<P>) {
            p_->retain();
        } else {
            P copy = p_;
            copy.retain();
        }
    }
    static void i_release_of(P p)
    {
        if (!p)
            return;
        if constexpr (std::is_pointer_v<P>) {
            p->release();
        } else {
            P copy = p;
            copy.release();
        }
    }
    void i_release() { i_release_of(p_); }

    P p_ = P();
};

template <class P>
P get_pointer(const retained<P>& r)
{
    return r.get();
}

namespace bas {

// A retained pointer from a plain one, taking one reference.
template <class P>
retained<P> retain(P p)
{
    return retained<P>(p);
}

} // namespace bas
