#pragma once
// Decides for every examined path result whether it goes to the session and
// whether the session may still expect a later, preferred socket.

#include <cstddef>
#include <cstdint>

class connect_policy_t {
public:
    enum : int32_t { k_failed = 0, k_succeeded = 1, k_open = 2 };

    connect_policy_t() = default;
    virtual ~connect_policy_t() = default;
    connect_policy_t(const connect_policy_t&) = delete;
    connect_policy_t& operator=(const connect_policy_t&) = delete;

    // error: 0 for a success; type: connect type 1, 2 or 3; pending: the
    // caller's flag, set to 0 when no later result may follow.
    virtual bool should_callback(int error, int type, int* pending) = 0;

    void set_status(int type, bool ok);
    void set_should_ret(int n); // kept only while still 0
    void set_ret_count(int n) { ret_count_ = n; }

    int status(int type) const;
    int should_ret() const { return should_ret_; }
    int ret_count() const { return ret_count_; }

    // One row of a decision table. Rows are tried in order; the first whose
    // columns all match decides.
    struct rule_t {
        enum : int8_t { any = -1 };
        int8_t all_in;   // 1 yes, 0 no
        uint8_t types;   // bit n set: connect type n
        int8_t failed;   // 0 error 0, 1 error not 0, any
        bool (*condition)(const connect_policy_t&); // null: none / otherwise
        bool clear;
        bool deliver;
    };

protected:
    // Applies the first matching rule; a result no rule covers is declined.
    bool decide(const rule_t* rules, size_t n, int error, int type, int* pending) const;

    bool all_in() const { return ret_count_ == should_ret_; }
    static void clear(int* pending)
    {
        if (pending)
            *pending = 0;
    }

    int32_t direct_ = k_open;
    int32_t nat_ = k_open;
    int32_t relay_ = k_open;
    int32_t should_ret_ = 0;
    int32_t ret_count_ = 0;
};
