#pragma once
// Member definitions of net::net_port_tt (included by net_port_tt.h).

#include "bas/buffer_iterator.h"
#include "bas/mem.h"
#include "net/socket_t.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace net {

template <class P>
net_port_tt<P>::~net_port_tt()
{
    // The owner closes the port first; whatever is still bound or queued is
    // dropped here all the same, so nothing outlives the port.
    i_do_clear();
    for (send_package_t& pkg : sends_)
        pkg.reset();
}

template <class P>
void net_port_tt<P>::i_while_init_slots()
{
    this->template i_init_slot<&net_port_tt::on_socket_read>(slot_read_);
    this->template i_init_slot<&net_port_tt::on_socket_write>(slot_write_);
    this->template i_init_slot<&net_port_tt::on_error>(slot_error_);
    this->template i_init_slot<&net_port_tt::do_send_request>(slot_send_request_);
    this->template i_init_slot<&net_port_tt::do_close_request>(slot_close_request_);
}

template <class P>
void net_port_tt<P>::i_while_reset_slots()
{
    base::i_reset_slot(slot_read_);
    base::i_reset_slot(slot_write_);
    base::i_reset_slot(slot_error_);
    base::i_reset_slot(slot_send_request_);
    base::i_reset_slot(slot_close_request_);
}

// ---- any thread ----

// Sends made back to back share one strand turn: the first of a batch posts
// the turn, the next ones join the batch while nothing else has been posted
// to the strand since (a close, a binding or any call in between starts a
// new batch behind it, so the strand's order is the order of the calls).
template <class P>
void net_port_tt<P>::send_command(header_t h, buffer* body)
{
    asio_strand_t* strand = this->x_strand().x_self();
    if (!strand || this->x_dying()) {
        this->post_call(&net_port_tt::i_send_command, h, body_t(body));
        return;
    }
    send_package_t pkg;
    pkg.header = h;
    pkg.body = body;
    if (body)
        body->retain();
    std::lock_guard<std::mutex> guard(sends_lock_);
    sends_.push_back(pkg);
    if (!send_batches_.empty() && sends_strand_ == strand && strand->x_still_last(sends_mark_)) {
        ++send_batches_.back();
        return;
    }
    bas::callback<void()> turn([keep = retained<net_port_tt*>(this)] { keep->i_take_sends(); });
    if (!turn) {
        sends_.back().reset();
        sends_.pop_back();
        return;
    }
    send_batches_.push_back(1);
    sends_strand_ = strand;
    sends_mark_ = strand->x_post_marked(turn);
}

template <class P>
void net_port_tt<P>::i_take_sends()
{
    bool more_coming = false; // another batch's turn is queued behind this one
    {
        std::lock_guard<std::mutex> guard(sends_lock_);
        if (send_batches_.empty())
            return;
        const uint32_t n = send_batches_.front();
        send_batches_.erase(send_batches_.begin());
        if (n >= sends_.size()) {
            taking_.swap(sends_);
        } else {
            taking_.assign(sends_.begin(), sends_.begin() + n);
            sends_.erase(sends_.begin(), sends_.begin() + n);
        }
        more_coming = !send_batches_.empty();
    }
    if (!i_is_binded()) {
        for (send_package_t& pkg : taking_)
            pkg.reset();
    } else {
        for (const send_package_t& pkg : taking_) {
            queue_.push_back(pkg); // the queue takes over the body's reference
            queued_bytes_ += i_cost(pkg);
        }
    }
    taking_.clear();
    i_check_queued();
    if (taking_.capacity() > 1024)
        std::vector<send_package_t>().swap(taking_);
    // Turns queued one behind the other (work posted between their sends)
    // leave the write to the last of them, so their messages go out together.
    if (!package_ && !flush_posted_ && !more_coming)
        i_do_send();
}

template <class P>
void net_port_tt<P>::add_command(command_t* c)
{
    this->post_call(&net_port_tt::i_add_command, retained<command_t*>(c));
}

template <class P>
void net_port_tt<P>::send_command_ex(command_t* c)
{
    this->post_call(&net_port_tt::i_send_command_ex, retained<command_t*>(c));
}

// ---- binding and reading ----

template <class P>
void net_port_tt<P>::i_bind_socket(retained<socket_r> s)
{
    if (!s || !s.get())
        return;
    i_flush_now();
    i_do_clear();
    socket_ = std::move(s);
    strand_r strand = this->get_strand();
    socket_->set_strand(strand);
    socket_->hook_on_recv(slot_read_);
    socket_->hook_on_send(slot_write_);
    socket_->hook_on_error(slot_error_);
    evt_socket_bind();
    cleared_ = false;
    uint64_t generation = ++bind_generation_;
    this->post_call(&net_port_tt::i_read_commands, generation);
}

template <class P>
void net_port_tt<P>::i_read_commands(uint64_t generation)
{
    if (generation != bind_generation_ || !i_is_binded())
        return;
    read_state_ = 0;
    on_socket_read(0, 0);
}

template <class P>
void net_port_tt<P>::i_read_on(uint64_t generation)
{
    if (generation == bind_generation_ && read_state_ == 0)
        on_socket_read(0, 0);
}

// Fills n bytes at to from what the connection holds already: first the
// bytes read ahead, then one bulk read into the read-ahead area (a big rest
// goes straight to its place). Returns how many are there; fewer than n when
// the connection holds no more for now.
template <class P>
uint32_t net_port_tt<P>::i_take(unsigned char* to, uint32_t n)
{
    uint32_t got = 0;
    socket_t* sock = socket_.get().x_self();
    while (got < n) {
        if (ahead_at_ < ahead_end_) {
            uint32_t take = std::min(n - got, ahead_end_ - ahead_at_);
            std::memcpy(to + got, ahead_ + ahead_at_, take);
            ahead_at_ += take;
            got += take;
            continue;
        }
        if (drained_)
            break;
        if (!ahead_ || ahead_ == wait_area_) // the wait's bytes are all taken
            ahead_ = static_cast<unsigned char*>(mem_alloc(k_read_ahead));
        const uint32_t rest = n - got;
        if (rest >= k_read_ahead || !ahead_) {
            // A big rest goes straight to its place, what follows it to the
            // read-ahead area, in one read.
            uint32_t r = sock->x_try_recv(to + got, rest, ahead_, ahead_ ? k_read_ahead : 0);
            if (r > rest) {
                ahead_at_ = 0;
                ahead_end_ = r - rest;
                r = rest;
            }
            got += r;
            drained_ = got < n || ahead_end_ < k_read_ahead;
            continue;
        }
        uint32_t r = sock->x_try_recv(ahead_, k_read_ahead);
        ahead_at_ = 0;
        ahead_end_ = r;
        drained_ = r < k_read_ahead;
    }
    return got;
}

// Gives back the read-ahead area when nothing is left in it, so an idle
// connection holds only its header.
template <class P>
void net_port_tt<P>::i_drop_read_ahead()
{
    if (ahead_at_ < ahead_end_)
        return;
    if (ahead_ != wait_area_)
        mem_free(ahead_);
    ahead_ = nullptr;
    ahead_at_ = ahead_end_ = 0;
}

template <class P>
void net_port_tt<P>::on_socket_read(uint32_t error, uint32_t bytes)
{
    if (error != 0 || !i_is_binded())
        return; // the error itself arrives through on_error
    if (read_state_ == 3) {
        // The wait's read: its bytes are the first read ahead, taken from
        // where they are (the wait started with nothing read ahead), and a
        // short count means the connection held no more.
        read_state_ = 0;
        if (bytes > 0) {
            ahead_ = wait_area_;
            ahead_at_ = 0;
            ahead_end_ = bytes;
        }
        drained_ = bytes < k_wait_bytes;
    } else {
        // An asynchronous read has just completed: more may follow it.
        drained_ = false;
    }
    // Messages already waiting in the connection are taken in this turn, in
    // a slice bounded by count, bytes and time, so that one busy device
    // does not keep the I/O threads from the other connections; the rest
    // of a message that has not fully arrived is read asynchronously.
    int inline_left = k_inline_messages;
    uint64_t slice_bytes = 0;
    const auto slice_start = std::chrono::steady_clock::now();
    for (;;) {
        switch (read_state_) {
        case 0: {
            if (inline_left <= 0 || slice_bytes >= k_slice_bytes ||
                (slice_bytes != 0 && std::chrono::steady_clock::now() - slice_start >= k_slice_time)) {
                // The turn is over; what was read ahead is taken in the next.
                if (ahead_at_ < ahead_end_) {
                    this->post_call(&net_port_tt::i_read_on, bind_generation_);
                    return;
                }
                drained_ = true;
            }
            read_state_ = 2;
            auto* at = reinterpret_cast<unsigned char*>(&read_header_);
            const uint32_t hs = static_cast<uint32_t>(P::header_size());
            uint32_t got = i_take(at, hs);
            if (got == hs)
                break;
            i_drop_read_ahead();
            if (got == 0) {
                read_state_ = 3;
                // Waits for readability first: the connection was just
                // found empty, so a read now would find nothing.
                if (socket_t* sock = socket_.get().x_self())
                    sock->recv_when_ready(wait_area_, k_wait_bytes, nullptr);
                else
                    socket_->recv_some(wait_area_, k_wait_bytes, nullptr);
                return;
            }
            socket_->recv(at + got, hs - got, nullptr);
            return;
        }
        case 2: {
            P::transfer_in(read_header_);
            if (P::is_bad_header(read_header_)) {
                on_error(k_err_bad_header);
                return;
            }
            read_length_ = read_header_.body_length;
            read_state_ = 1;
            if (read_length_ == 0)
                break; // complete without a body
            if (read_length_ > max_body_) {
                on_error(EMSGSIZE);
                return;
            }
            read_body_ = static_cast<unsigned char*>(mem_alloc(read_length_ + 1));
            if (!read_body_) {
                on_error(ENOMEM);
                return;
            }
            read_body_[read_length_] = 0; // an XML body reads as a text in place
            uint32_t got = i_take(read_body_, read_length_);
            if (got == read_length_)
                break;
            socket_->recv(read_body_ + got, read_length_ - got, nullptr);
            return;
        }
        case 1:
            slice_bytes += static_cast<uint64_t>(P::header_size()) + read_length_;
            if (!i_process_incoming_command())
                return; // cleared or bound anew meanwhile
            read_state_ = 0;
            --inline_left;
            break;
        default:
            return;
        }
    }
}

template <class P>
bool net_port_tt<P>::i_process_incoming_command()
{
    header_t h = read_header_;
    body_t body;
    if (read_body_) {
        unsigned char* bytes = read_body_;
        read_body_ = nullptr;
        buffer* b = buffer::create_pointer_wrapper(bytes, static_cast<int32_t>(read_length_));
        if (!b) {
            on_error(ENOMEM);
            return false;
        }
        body = b;
        b->release(); // body holds the one reference
    }
    uint64_t generation = bind_generation_;
    i_dispatch(h, std::move(body));
    return generation == bind_generation_ && i_is_binded();
}

// ---- dispatch ----

template <class P>
void net_port_tt<P>::i_dispatch(header_t h, body_t body)
{
    bool request = P::is_request_command(h.command);
    if (!request) {
        if (command_t* c = i_find_waitting_command(h.command, h.serial_id)) {
            c->x_touch();
            c->response_cb(h, body);
            return;
        }
        i_emit_unknown(h, body);
        return;
    }
    if (command_t* c = i_find_request_command(h.command, h.serial_id)) {
        c->request_cb(h, body);
        return;
    }
    // A new exchange opened by the device. Nobody to take it: dropped, so
    // untaken requests never pile up.
    if (!evt_new_request || !evt_new_request.get_call()) {
        i_emit_unknown(h, body);
        return;
    }
    command_t* c = mem_create_object<command_t>();
    if (!c)
        return;
    c->header = h;
    c->body = body;
    c->response_cb = i_send_path();
    c->close_cb = i_close_path();
    queue_t& q = P::is_longlive_command(h.command) ? incoming_ll_ : incoming_;
    if (x_incoming_commands() >= max_incoming_) {
        // The taker keeps too many open: the oldest goes.
        queue_t& oldest = !incoming_.empty() ? incoming_ : incoming_ll_;
        command_t* old = oldest.front();
        oldest.erase(oldest.begin());
        i_detach(old, true);
        old->release();
    }
    q.push_back(c); // the queue keeps the creation reference
    i_emit_command(evt_new_request, c);
}

template <class P>
void net_port_tt<P>::i_emit_command(const bas::callback<void(command_t*)>& cb, command_t* c)
{
    if (!cb || !c)
        return;
    strand_r s = cb.get_strand();
    if (!s) {
        cb.i_call(c);
        return;
    }
    retained<command_t*> keep(c);
    bas::callback<void(command_t*)> hold(cb);
    bas::callback<void()> job([hold, keep] { hold.i_call_own(keep.get()); });
    if (job)
        s.post(job);
}

// A hook posted to a strand of its own keeps the body until it ran.
template <class P>
void net_port_tt<P>::i_emit_unknown(header_t h, const body_t& body)
{
    if (!evt_unknown_message)
        return;
    strand_r s = evt_unknown_message.get_strand();
    if (!s) {
        evt_unknown_message.i_call(h, body.get());
        return;
    }
    bas::callback<void(header_t, buffer*)> hold(evt_unknown_message);
    bas::callback<void()> job([hold, h, body] { hold.i_call_own(h, body.get()); });
    if (job)
        s.post(job);
}

template <class P>
typename net_port_tt<P>::command_t::message_cb net_port_tt<P>::i_send_path()
{
    bas::callback<void(header_t, body_t)> slot(slot_send_request_);
    return typename command_t::message_cb([slot](header_t h, body_t b) { slot(h, b); });
}

template <class P>
typename net_port_tt<P>::command_t::close_cb_t net_port_tt<P>::i_close_path()
{
    bas::callback<void(retained<command_t*>)> slot(slot_close_request_);
    return typename command_t::close_cb_t([slot](command_t* c) { slot(retained<command_t*>(c)); });
}

// ---- exchanges ----

template <class P>
uint32_t net_port_tt<P>::i_alloc_serial_id()
{
    if (P::header_size() < 16)
        return 0;
    uint64_t v = __atomic_add_fetch(&serial_, 1, __ATOMIC_ACQ_REL);
    while (static_cast<uint32_t>(v) == 0) // a serial is never 0
        v = __atomic_add_fetch(&serial_, 1, __ATOMIC_ACQ_REL);
    return static_cast<uint32_t>(v);
}

template <class P>
void net_port_tt<P>::i_add_command(retained<command_t*> c)
{
    if (!c)
        return;
    c->header.serial_id = i_alloc_serial_id();
    c->request_cb = i_send_path();
    c->close_cb = i_close_path();
    queue_t& q = P::is_longlive_command(c->header.command) ? waiting_ll_ : waiting_;
    c->retain();
    q.push_back(c.get());
}

template <class P>
void net_port_tt<P>::i_send_command_ex(retained<command_t*> c)
{
    if (c)
        c->send_request(c->header, nullptr);
}

template <class P>
void net_port_tt<P>::do_close_request(retained<command_t*> c)
{
    if (!c)
        return;
    bool incoming = i_remove_command_in_queue(incoming_ll_, c.get()) ||
                    i_remove_command_in_queue(incoming_, c.get());
    bool waiting = !incoming && (i_remove_command_in_queue(waiting_ll_, c.get()) ||
                                 i_remove_command_in_queue(waiting_, c.get()));
    if (!incoming && !waiting)
        return; // closed twice, or after a clearing
    c->close_cb.reset();
    (incoming ? c->response_cb : c->request_cb).reset();
    i_emit_command(evt_command_closed, c.get());
    c->release(); // the queue's reference
}

template <class P>
typename net_port_tt<P>::command_t* net_port_tt<P>::i_find_command_in_queue(queue_t& q, uint32_t command,
                                                                              uint32_t serial)
{
    for (command_t* c : q)
        if (c && P::match_command(serial, command, c->header.serial_id, c->header.command))
            return c;
    return nullptr;
}

template <class P>
bool net_port_tt<P>::i_remove_command_in_queue(queue_t& q, command_t* c)
{
    auto it = std::find(q.begin(), q.end(), c);
    if (it == q.end())
        return false;
    q.erase(it);
    return true;
}

template <class P>
typename net_port_tt<P>::command_t* net_port_tt<P>::i_find_waitting_command(uint32_t command, uint32_t serial)
{
    if (command_t* c = i_find_command_in_queue(waiting_ll_, command, serial))
        return c;
    return i_find_command_in_queue(waiting_, command, serial);
}

template <class P>
typename net_port_tt<P>::command_t* net_port_tt<P>::i_find_request_command(uint32_t command, uint32_t serial)
{
    if (command_t* c = i_find_command_in_queue(incoming_ll_, command, serial))
        return c;
    return i_find_command_in_queue(incoming_, command, serial);
}

template <class P>
typename net_port_tt<P>::command_t* net_port_tt<P>::i_find_waitting_longlive_command(uint32_t command,
                                                                                       uint32_t serial)
{
    return i_find_command_in_queue(waiting_ll_, command, serial);
}

// Takes the port's paths away from an exchange: what it sends or closes
// afterwards reaches nothing.
template <class P>
void net_port_tt<P>::i_detach(command_t* c, bool incoming)
{
    c->close_cb.reset();
    if (incoming) {
        c->response_cb.reset();
        c->request_cb = typename command_t::message_cb();
    } else {
        c->request_cb.reset();
    }
}

// ---- sending ----

template <class P>
void net_port_tt<P>::i_send_command(header_t h, body_t body)
{
    if (!i_is_binded())
        return;
    i_queue(h, body);
    // The write starts once the sends already queued on the strand are in,
    // so that one write carries them all.
    if (package_ || flush_posted_)
        return;
    if (this->x_dying()) {
        i_flush_now(); // the port goes right after this turn
        return;
    }
    flush_posted_ = true;
    this->post_call(&net_port_tt::i_flush);
}

template <class P>
void net_port_tt<P>::i_send_at_once(header_t h, body_t body)
{
    if (!i_is_binded())
        return;
    if (package_ || flush_posted_) {
        i_send_command(h, std::move(body)); // behind the messages before it
        return;
    }
    i_queue(h, body);
    i_do_send();
}

template <class P>
void net_port_tt<P>::i_queue(header_t h, const body_t& body)
{
    send_package_t pkg;
    pkg.header = h;
    pkg.body = body.get();
    if (pkg.body)
        pkg.body->retain();
    queue_.push_back(pkg);
    queued_bytes_ += i_cost(pkg);
    i_check_queued();
}

// A peer that reads nothing while sends keep coming: the connection fails
// (the clearing drops what waits) instead of holding its sends without end.
template <class P>
void net_port_tt<P>::i_check_queued()
{
    if (queued_bytes_ > max_queued_)
        on_error(ENOBUFS);
}

template <class P>
void net_port_tt<P>::i_flush()
{
    flush_posted_ = false;
    i_do_send();
}

// Writes what waits and the connection takes now, without leaving a write
// in flight: for a connection about to be closed or replaced.
template <class P>
void net_port_tt<P>::i_flush_now()
{
    if (i_is_binded() && !package_ && !queue_.empty())
        i_do_send(false);
}

template <class P>
void net_port_tt<P>::i_drop_writing()
{
    for (send_package_t& pkg : writing_)
        pkg.reset();
    writing_.clear();
    if (package_)
        package_->release();
    package_ = nullptr;
}

// Writes the queue in order, in writes of many messages: each one goes out
// at once as far as the connection takes it; what it does not take is
// written asynchronously, and the queue waits behind that one write.
template <class P>
void net_port_tt<P>::i_do_send(bool go_async)
{
    while (i_is_binded() && !package_ && !queue_.empty()) {
        if (!i_assemble())
            return;
        socket_t* sock = socket_.get().x_self();
        const uint32_t total = static_cast<uint32_t>(package_->length());
        const uint32_t sent = sock->x_try_send(package_);
        if (sent == total) {
            i_drop_writing();
            continue;
        }
        if (go_async)
            sock->x_send_rest(package_, sent);
        return;
    }
}

// Moves the next messages of the queue into the write and builds its wire
// buffer (package_); false when memory ran out (the port is cleared).
template <class P>
bool net_port_tt<P>::i_assemble()
{
    int64_t bytes = 0;
    while (!queue_.empty() && writing_.size() < k_batch_messages &&
           (writing_.empty() || bytes < k_batch_bytes)) {
        send_package_t& next = queue_.front();
        bytes += next.body ? next.body->length() : 0;
        queued_bytes_ -= i_cost(next);
        writing_.push_back(next);
        queue_.pop_front();
    }
    // Small bodies are copied next to their headers, so that a write of many
    // small messages is one run of bytes; larger ones are nested as they are.
    const int hs = P::header_size();
    size_t area_bytes = 0;
    for (const send_package_t& pkg : writing_) {
        area_bytes += static_cast<size_t>(pkg.header.command == k_cmd_live_video ? 2 * hs : hs);
        if (i_copies_body(pkg))
            area_bytes += static_cast<size_t>(pkg.body->length());
    }
    buffer* package = buffer::create();
    auto* area = static_cast<unsigned char*>(package ? mem_alloc(static_cast<uint32_t>(area_bytes)) : nullptr);
    if (!package || !area) {
        if (package)
            package->release();
        mem_free(area);
        on_error(ENOMEM);
        return false;
    }
    package_ = package;
    // The wire buffer owns the area (its first run frees it): a write still
    // pending after a clearing reads memory that is still there.
    bool owned = false;
    unsigned char* run = area; // the bytes of the area not yet in the wire buffer
    unsigned char* at = area;
    auto end_run = [&]() {
        if (at == run)
            return true;
        int32_t n = static_cast<int32_t>(at - run);
        bool ok = owned ? package->append_ptr(run, n) : package->append_ptr_ex(run, n, 0, &mem_free, area);
        if (!ok && !owned)
            mem_free(area);
        owned = owned || ok;
        run = at;
        return ok;
    };
    for (send_package_t& pkg : writing_) {
        header_t h = pkg.header;
        // The body length is the body's, whatever the sender filled in.
        h.body_length = pkg.body ? static_cast<uint32_t>(pkg.body->length()) : 0;
        if (h.command == k_cmd_live_video) { // 0x101 goes behind an empty heartbeat header
            header_t beat{k_cmd_heartbeat, 0, 0, 0};
            P::template write_wire<P>(beat, at);
            at += hs;
        }
        P::template write_wire<P>(h, at);
        at += hs;
        if (!pkg.body)
            continue;
        if (i_copies_body(pkg)) {
            for_each_run(pkg.body, 0, [&](void* p, int32_t n) {
                std::memcpy(at, p, static_cast<size_t>(n));
                at += n;
            });
            pkg.reset();
            continue;
        }
        // The wire buffer takes over the message's reference on its body.
        if (!end_run() || !package->append_buf_adopt(pkg.body)) {
            on_error(ENOMEM);
            return false;
        }
        pkg.body = nullptr;
    }
    if (!end_run()) {
        on_error(ENOMEM);
        return false;
    }
    return true;
}

template <class P>
void net_port_tt<P>::on_socket_write(uint32_t error, uint32_t)
{
    i_drop_writing();
    if (error != 0 || !i_is_binded())
        return; // the error arrives through on_error; the queue goes with the clearing
    i_do_send();
}

// ---- errors and clearing ----

template <class P>
void net_port_tt<P>::on_error(uint32_t code)
{
    if (cleared_ || !socket_)
        return; // only the first error of a connection is reported
    i_do_clear();
    evt_error(code);
}

template <class P>
void net_port_tt<P>::i_do_clear()
{
    cleared_ = true;
    ++bind_generation_;
    if (socket_) {
        socket_->hook_on_recv(nullptr);
        socket_->hook_on_send(nullptr);
        socket_->hook_on_error(nullptr);
        socket_->close_socket();
        socket_.reset();
    }
    for (queue_t* q : {&incoming_, &incoming_ll_, &waiting_, &waiting_ll_}) {
        bool incoming = q == &incoming_ || q == &incoming_ll_;
        for (command_t* c : *q)
            i_detach(c, incoming);
    }
    for (queue_t* q : {&incoming_, &incoming_ll_, &waiting_, &waiting_ll_}) {
        queue_t drop;
        drop.swap(*q);
        for (command_t* c : drop)
            c->release();
    }
    for (send_package_t& pkg : queue_)
        pkg.reset();
    queue_.clear();
    queued_bytes_ = 0;
    i_drop_writing();
    if (read_body_) {
        mem_free(read_body_);
        read_body_ = nullptr;
    }
    read_state_ = 0;
    if (ahead_ != wait_area_)
        mem_free(ahead_); // bytes of the old connection
    ahead_ = nullptr;
    ahead_at_ = ahead_end_ = 0;
}

} // namespace net
