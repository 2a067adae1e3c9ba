#pragma once
// A session port: the device port of one protocol version with a heartbeat.
// Every heartbeat_ms the port sends 0xa01; at the first tick more than
// heartbeat_drop_ms after the last answered heartbeat (or the bind) it closes
// its socket, which reports an error to the session. Runs on the session's
// strand.

#include "bas/asio_svc_t.h"
#include "bas/bio_base_t.h"
#include "bas/callback.h"
#include "bas/times_t.h"
#include "bas/timer_wheel_t.h"
#include "net/net_port_tt.h"

#include <atomic>

template <class Policy>
class pu_proxy_tt : public net::net_port_tt<Policy> {
    using base = net::net_port_tt<Policy>;

public:
    using command_t = typename base::command_t;
    using header_t = net::net_port_header_t;

    pu_proxy_tt()
    {
        // The ticks of every port share the service's timer wheels.
        if (asio_svc_t* svc = asio_svc_instance())
            timer_.x_attach(svc->timer_wheel());
        // Called in place by the port each time it has taken a socket.
        bas::callback<void()> bound([this] { i_on_socket_bind(); });
        this->hook_evt_socket_bind(bound);
    }

    ~pu_proxy_tt() override
    {
        timer_.cancel();
        i_drop_heartbeat();
    }

    void set_heartbeat(int interval_ms, int drop_ms)
    {
        interval_ms_ = interval_ms;
        drop_ms_ = drop_ms;
    }

    // Stops the tick loop (the session rebinds or closes the port).
    void stop_heartbeat() { timer_.cancel(); }

    // On the strand: stops the heartbeat and closes the port.
    void i_shutdown()
    {
        stop_heartbeat();
        i_drop_heartbeat();
        this->close();
    }

    // Heartbeats sent so far (tests).
    int x_heartbeats() const { return beats_.load(); }

private:
    void i_on_socket_bind()
    {
        last_reply_ = bas::times_t::get_steady_millseconds();
        next_tick_ = last_reply_;
        i_arm();
    }

    // Ticks keep to their schedule from the bind: a late tick does not move
    // the ones after it.
    void i_arm()
    {
        if (!timer_)
            return;
        next_tick_ += static_cast<uint32_t>(interval_ms_);
        int32_t wait = static_cast<int32_t>(next_tick_ - bas::times_t::get_steady_millseconds());
        retained<pu_proxy_tt*> self(this);
        bas::callback<void()> tick([self] { self->i_heartbeat(); });
        tick.set_strand(this->get_strand());
        timer_.wait(wait > 0 ? wait : 0, tick);
    }

    void i_drop_heartbeat()
    {
        if (command_t* c = std::exchange(heartbeat_, nullptr)) {
            c->close();
            c->release();
        }
    }

    // On the strand: the last heartbeat's exchange leaves the port now, not
    // through a close posted to the strand.
    void i_end_heartbeat()
    {
        if (command_t* c = std::exchange(heartbeat_, nullptr)) {
            c->close_cb.release();
            c->close();
            this->do_close_request(retained<command_t*>(c));
            c->release();
        }
    }

    void i_heartbeat()
    {
        i_end_heartbeat(); // an unanswered heartbeat ends at the next tick
        if (!this->i_is_binded() || this->x_closed())
            return;         // the loop resumes at the next bind
        // More than the drop time, with half a tick of slack so that timer
        // jitter does not move the drop one tick earlier.
        uint32_t silent = bas::times_t::get_steady_millseconds() - last_reply_;
        if (silent > static_cast<uint32_t>(drop_ms_ + interval_ms_ / 2)) {
            if (socket_r s = this->x_socket())
                s.close_socket(); // reported through the port's error hook
            return;
        }
        command_t* c = mem_create_object<command_t>();
        if (c) {
            c->header = header_t{net::k_cmd_heartbeat, 0, 0, 0};
            retained<pu_proxy_tt*> self(this);
            c->response_cb = typename command_t::message_cb(
                [self](header_t h, retained<buffer*>) { self->i_on_heart_response(h); });
            heartbeat_ = c;
            this->i_add_command(retained<command_t*>(c));
            // Already on the strand: written now, no send posted.
            c->x_touch();
            this->i_send_at_once(c->header, typename base::body_t());
            ++beats_;
        }
        i_arm();
    }

    void i_on_heart_response(header_t h)
    {
        if (h.param == 0)
            last_reply_ = bas::times_t::get_steady_millseconds();
    }

    bas::wheel_timer_t timer_;
    command_t* heartbeat_ = nullptr;
    uint32_t last_reply_ = 0;
    uint32_t next_tick_ = 0;
    int interval_ms_ = 10000;
    int drop_ms_ = 60000;
    std::atomic<int> beats_{0};
};
