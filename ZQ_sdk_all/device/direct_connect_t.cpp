/*
 * Races up to two timed connections and funnels their results through one locked method. The
 * usable addresses are counted first, then each gets its own manager, which is released as soon as
 * it has started. Comparing finished results with started ones tells i_on_connect which failure is
 * the last.
 */
#include "device/direct_connect_t.h"

#include "bas/retained.h"
#include "device/direct_connect_manager.h"

void direct_connect_t::connect(const char* addr1, unsigned short port1, const char* addr2, unsigned short port2,
                               callback_m* callback)
{
    report_cb report(callback);
    const bool first = addr1 && addr1[0];
    const bool second = addr2 && addr2[0];
    {
        // Counted before any connection begins: started is final before the
        // first result can arrive.
        std::lock_guard<std::mutex> guard(lock_);
        started_ += (first ? 1 : 0) + (second ? 1 : 0);
    }
    retained<direct_connect_t*> self(this);
    auto start = [&](const char* host, unsigned short port, NETWORK_TYPE type) {
        direct_connect_manager* m = mem_create_object<direct_connect_manager>(type);
        direct_connect_manager::done_cb done([self, report](int error, socket_r s, int network) {
            self->i_on_connect(error, s, network, report);
        });
        // A failed allocation goes through the same counting as a failed connection, so the other
        // address can still win.
        if (!m) {
            i_on_connect(ENOMEM, socket_r(), type, report);
            return;
        }
        m->connect(host, port, done, connect_ms_);
        m->release();
    };
    if (first)
        start(addr1, port1, k_network_first);
    if (second)
        start(addr2, port2, k_network_second);
}

void direct_connect_t::i_on_connect(int error, socket_r socket, int, const report_cb& callback)
{
    // The callback runs with this non-recursive lock held, so it must not call connect on this
    // object.
    std::lock_guard<std::mutex> guard(lock_);
    ++finished_;
    if (error != 0) {
        // With two addresses, the first failure makes 1 of 2 and stays silent; a second makes 2 of
        // 2 and its error is reported.
        if (finished_ == started_ && !done_)
            callback(error, socket_r(), 1, 1, nullptr);
        return;
    }
    if (done_) {
        socket.close_socket(); // the other address won
        return;
    }
    done_ = true;
    callback(0, socket, 1, 1, nullptr);
}
