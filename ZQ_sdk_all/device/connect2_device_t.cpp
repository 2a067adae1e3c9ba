/*
 * Plans and runs the direct, NAT and relay attempts for one device and turns their reports into
 * socket records. i_calc_should_ret builds the attempt objects, get_should_ret tells their number,
 * and connect starts those its flags admit and uses up the plan. Reports come back through
 * i_on_connect under lock_, which is recursive, so a receiver may call get_should_ret from inside
 * its callback.
 */
#include "device/connect2_device_t.h"

#include "bas/retained.h"
#include "device/direct_connect_t.h"
#include "device/nat_connect_t.h"
#include "device/relay_connect_t.h"
#include "device/zq_sock_info_t.h"

namespace {

// Clears the pointer too, so a member dropped twice is released only once.
template <class T>
void drop(T*& p)
{
    if (p)
        p->release();
    p = nullptr;
}

} // namespace

connect2_device_t::~connect2_device_t()
{
    drop(direct_conn_);
    drop(relay_conn_);
    drop(nat_conn_);
}

// Needs lock_ held. A path counts only if its flag is on, its address is present and its object
// was made: with all flags on and just hosts 0 and 4 set, the result is 2. The direct path needs
// only one of its two addresses.
int connect2_device_t::i_calc_should_ret()
{
    drop(direct_conn_);
    drop(nat_conn_);
    drop(relay_conn_);
    int n = 0;
    if (direct_ && (info_.has_host(0) || info_.has_host(1))) {
        direct_conn_ = mem_create_object<direct_connect_t>();
        if (direct_conn_) {
            direct_conn_->set_connect_timeout(timing_.connect_ms);
            ++n;
        }
    }
    // The count of NAT attempts is read once, here; what is made is what is
    // counted.
    if (nat_ && info_.has_host(2) && counter_t<nat_connect_t>::get_count() < k_max_nat_attempts) {
        nat_conn_ = mem_create_object<nat_connect_t>(k_nat_type_nat2);
        if (nat_conn_)
            ++n;
    }
    if (relay_ && info_.has_host(4)) {
        relay_conn_ = mem_create_object<relay_connect_t>();
        if (relay_conn_) {
            relay_conn_->set_timing(timing_.connect_ms, timing_.reply_ms);
            ++n;
        }
    }
    // Set even when n is 0, so that connect works from the same plan that get_should_ret counted.
    prepared_ = true;
    planned_ = n;
    return n;
}

int connect2_device_t::get_should_ret()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!prepared_)
        i_calc_should_ret();
    return planned_;
}

void connect2_device_t::connect(callback_m* callback, auth_info_t* auth, bool relay, bool direct, bool nat)
{
    // The pointers are taken under lock_ but used outside it, so a report from one path need not
    // wait until the other paths have been started.
    direct_connect_t* d = nullptr;
    nat_connect_t* t = nullptr;
    relay_connect_t* r = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (!prepared_)
            i_calc_should_ret();
        prepared_ = false; // the next connect decides anew
        // Each started attempt is held for the call: a report may arrive at
        // once and the manager may be released meanwhile.
        if (direct && direct_conn_)
            (d = direct_conn_)->retain();
        if (nat && nat_conn_)
            (t = nat_conn_)->retain();
        if (relay && relay_conn_)
            (r = relay_conn_)->retain();
    }
    record_cb records(callback);
    // The report lambda carries this hold, so the manager lives on until the last report callback
    // is gone.
    retained<connect2_device_t*> self(this);
    auto report = [&] {
        return bas::callback<void(int, socket_r, int, int, const char*)>(
            [self, records](int error, socket_r s, int type, int need_auth, const char* text) {
                self->i_on_connect(error, s, type, need_auth, text, records);
            });
    };
    // Order: direct, relay, NAT.
    if (d) {
        d->connect(info_.addr[0].host, info_.addr[0].port, info_.addr[1].host, info_.addr[1].port, report());
        d->release();
    }
    if (r) {
        r->connect(info_.addr[4].host, info_.addr[4].port, report(), auth, 0);
        r->release();
    }
    if (t) {
        t->connect(info_.addr[2].host, info_.addr[2].port, info_.addr[3].host, info_.addr[3].port,
                   info_.addr[4].host, info_.addr[4].port, info_.policy, info_.sn, report());
        t->release();
    }
}

// An empty callback or a type outside 1 to 3 is turned away before a record is made, since no
// receiver would own it. The receiver is called with lock_ held, which puts reports of different
// paths in sequence.
void connect2_device_t::i_on_connect(int error, socket_r socket, int type, int need_auth, const char* text,
                                     const record_cb& cb)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!cb || type < 1 || type > 3)
        return;
    auto* record = mem_create_object<authenticate::zq_sock_info_t>();
    if (!record)
        return;
    record->set_sock_info(error, socket, type, need_auth, text);
    cb.call(record); // the receiver owns the record
}

// Runs one relay attempt outside the plan, without a login record, and leaves prepared_ and
// relay_conn_ alone. The report text is dropped, and a failure carries an empty socket and type 0.
void connect2_device_t::rly_connect(const char* host, unsigned short port, callback_m* callback)
{
    bas::callback<void(int, socket_r, int, int)> done(callback);
    relay_connect_t* r = mem_create_object<relay_connect_t>();
    if (!r)
        return;
    r->set_timing(timing_.connect_ms, timing_.reply_ms);
    retained<connect2_device_t*> self(this);
    r->connect(host, port,
               bas::callback<void(int, socket_r, int, int, const char*)>(
                   [self, done](int error, socket_r s, int type, int need_auth, const char*) {
                       std::lock_guard<std::recursive_mutex> guard(self->lock_);
                       if (error != 0)
                           done(error, socket_r(), 0, need_auth);
                       else
                           done(0, s, type, need_auth);
                   }),
               nullptr, 0);
    r->release();
}
