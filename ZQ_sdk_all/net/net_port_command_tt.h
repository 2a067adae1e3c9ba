#pragma once
// One exchange on a device connection: the request the library sends with
// every reply and frame the device sends back for it, or a request the device
// opened. Reference-counted; the device commands derive from it.
//
// close() may run on an application thread while the port routes a reply to
// the exchange: it disarms the exchange's callbacks, so a reply is delivered
// completely or not at all, and none starts after close returned.

#include "bas/bio_base_t.h"
#include "bas/buffer.h"
#include "bas/callback.h"
#include "bas/retained.h"
#include "bas/times_t.h"
#include "net/net_port_header_t.h"

#include <cstdint>

namespace net {

template <class Header>
class net_port_command_tt : public bio_base_t<net_port_command_tt<Header>> {
public:
    using header_type = Header;
    using message_cb = bas::callback<void(Header, retained<buffer*>)>;
    using close_cb_t = bas::callback<void(net_port_command_tt*)>;

    net_port_command_tt() : header{}, open(true), last_active(now()) {}
    virtual ~net_port_command_tt()
    {
        request_cb.release();
        response_cb.release();
        close_cb.release();
        body.reset();
    }

    // Sends a message of this exchange through its port (nothing once the
    // exchange was closed or its port cleared).
    void send_request(Header h, buffer* b)
    {
        x_touch();
        request_cb(h, retained<buffer*>(b));
    }

    virtual void close()
    {
        __atomic_store_n(&open, false, __ATOMIC_RELEASE);
        response_cb.reset();
        request_cb.reset();
        x_touch();
        close_cb(this);
    }

    bool x_open() const { return __atomic_load_n(&open, __ATOMIC_ACQUIRE); }
    uint32_t x_last_active() const { return __atomic_load_n(&last_active, __ATOMIC_ACQUIRE); }
    void x_touch() { __atomic_store_n(&last_active, now(), __ATOMIC_RELEASE); }

    Header header;
    retained<buffer*> body;
    message_cb request_cb;
    close_cb_t close_cb;
    message_cb response_cb;
    bool open;
    uint32_t last_active; // steady milliseconds of the last message sent or received

private:
    // Monotonic milliseconds: a change of the wall clock times nothing out.
    static uint32_t now() { return bas::times_t::get_steady_millseconds(); }
};

using net_port_command_t = net_port_command_tt<net_port_header_t>;

} // namespace net
