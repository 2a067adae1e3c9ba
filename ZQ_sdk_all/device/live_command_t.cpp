/*
 * Drives a live video or audio subscription from the client side: it builds the XML open request,
 * sends open, close and key-frame requests, and turns incoming bodies into frames for the
 * subscriber. Video requests and closing run as steps through home when one is set, and each step
 * looks at link_state only when it runs, so it acts on the link as it is then. Replies to an open
 * end in i_answer_open, which parses the XML and hands the result to the open callback. Frame
 * delivery and closing share a lock, while attaching the hooks and closing the base share another.
 */
#include "device/live_command_t.h"

#include "bas/mem.h"
#include "bas/times_t.h"
#include "device/connect_errors.h"
#include "device/device_xml.h"

#include <chrono>
#include <cstring>
#include <thread>

live_command_t::~live_command_t()
{
    // The member is emptied before the release, so the reference is given up exactly once.
    if (live_command_t* d = std::exchange(device, nullptr))
        d->release();
}

void live_command_t::i_send(uint32_t code, buffer* body)
{
    // The serial id comes from the command's own stored header, and a null body is announced as
    // length 0.
    net::net_port_header_t h{code, body ? static_cast<uint32_t>(body->length()) : 0u, 0, header.serial_id};
    send_request(h, body);
}

void live_command_t::i_on_home(bas::callback<void()> step)
{
    // With a home the step may run after the caller has returned, so steps capture a retained self
    // and copies of their arguments. Without one the step has finished when this returns.
    if (home)
        home->post(step);
    else
        step.call();
}

void live_command_t::i_request_here(uint32_t code, buffer* body)
{
    x_touch();
    // Unlike i_send this goes out through the attached request hook, so callers first check that
    // request_cb is set. The retained wrapper holds the body for the length of the call.
    request_cb.call(net::net_port_header_t{code, body ? static_cast<uint32_t>(body->length()) : 0u, 0,
                                           header.serial_id},
                    retained<buffer*>(body));
}

void live_command_t::request_close(bas::callback<void(unsigned int)> callback)
{
    retained<live_command_t*> self(this);
    i_on_home([self, callback] {
        live_command_t* c = self.get();
        // The wish to be open is withdrawn even when no close request can be sent.
        c->open_wanted = false;
        c->state = k_closing;
        // On a working link the callback is parked in stop_callback and not answered here.
        // Otherwise it is answered at once: a failed link gives k_err_not_open, while a link not
        // yet made gives 0, as there is nothing to close on the device.
        if (c->link_state.load() == k_linked && c->request_cb.get_call()) {
            c->stop_callback = callback;
            c->i_request_here(c->codes.close, nullptr);
            return;
        }
        // Answered here once; nothing later may answer it again.
        callback.emit(c->link_state.load() == k_link_failed ? k_err_not_open : 0);
    });
}

void live_command_t::close()
{
    {
        // Taking the delivery lock makes close wait for a frame callback running on another
        // thread. It is recursive so that a frame callback can itself close the command. It is
        // dropped before the hooks lock is taken, so the two are not nested here.
        std::lock_guard<std::recursive_mutex> guard(deliver_lock_);
        __atomic_store_n(&open, false, __ATOMIC_RELEASE);
    }
    std::lock_guard<std::mutex> guard(hooks_lock_);
    net::net_port_command_t::close();
}

bool live_command_t::i_attach(message_cb request, close_cb_t closed)
{
    // The test and both stores stay under the lock that close holds around the base class's close,
    // so that close cannot run between them. A refused attach leaves the existing hooks as they
    // were.
    std::lock_guard<std::mutex> guard(hooks_lock_);
    if (!x_open())
        return false;
    request_cb = std::move(request);
    close_cb = std::move(closed);
    return true;
}

void live_command_t::i_deliver(PROTO_FRAME_DATA_* frame, int error)
{
    // The lock is held through the callback, not just the test, so a frame cannot start after
    // close has passed its own locked section.
    std::lock_guard<std::recursive_mutex> guard(deliver_lock_);
    if (x_open())
        frame_callback.call(frame, error);
}

// Gives both body layouts one shape: frame.data points at a frame header followed by the payload,
// and frame.length covers both. A non-null return is the new block behind frame.data, for the
// caller to free. Null does not by itself mean failure, because a body that already has its header
// is used in place; that body must then outlive the frame.
uint8_t* live_command_t::package_frame(const net::net_port_header_t& h, buffer* body,
                                       PROTO_FRAME_DATA_& frame) const
{
    size_t n = 0;
    const unsigned char* p = device_xml::first_block(body, n);
    if (!p)
        return nullptr;
    uint8_t* copy = nullptr;
    if (h.serial_id != 0) {
        // Version 2: the body starts with the device's frame header.
        if (n < sizeof(PROTO_FRAME_HEADER_))
            return nullptr;
        // Only the header part of frame is filled by this copy, which relies on PROTO_FRAME_DATA_
        // beginning with the same layout as PROTO_FRAME_HEADER_.
        std::memcpy(&frame, p, sizeof(PROTO_FRAME_HEADER_));
        frame.length = static_cast<uint32_t>(n);
        frame.data = const_cast<uint8_t*>(p);
    } else {
        // No header came with this body, so one is made from the subscription's own fields and the
        // local clock. The frame type is the low 16 bits of param: 0x00020001 gives 1.
        frame.channel = static_cast<uint16_t>(channel);
        frame.media_kind = codes.media_kind;
        frame.stream_type = frame_stream_type;
        frame.frame_type = static_cast<uint16_t>(h.param & 0xffff);
        frame.time_ms = static_cast<uint64_t>(bas::times_t::get_sys_millseconds());
        copy = static_cast<uint8_t*>(mem_alloc(static_cast<uint32_t>(n + sizeof(PROTO_FRAME_HEADER_))));
        if (!copy)
            return nullptr;
        // The header fields must be set before this copy; later changes to frame do not reach the
        // block.
        std::memcpy(copy, &frame, sizeof(PROTO_FRAME_HEADER_));
        std::memcpy(copy + sizeof(PROTO_FRAME_HEADER_), p, n);
        frame.length = static_cast<uint32_t>(n + sizeof(PROTO_FRAME_HEADER_));
        frame.data = copy;
    }
    // The length tested includes the frame header. The override applies to both layouts but
    // changes only frame, so the header bytes behind frame.data keep the earlier type.
    if (codes.media_kind == 4) // audio: the record tells narrowband sizes apart
        frame.frame_type = (frame.length == 176 || frame.length == 336) ? 5 : 6;
    return copy;
}

bool live_command_t::readable_open_reply(buffer* body)
{
    CXml x;
    return device_xml::decode_message(x, device_xml::text_of(body).c_str());
}

// ---- video ----

namespace {
// The values are positional and must follow the field order of codes_t; the last one is the media
// kind.
constexpr live_command_t::codes_t k_video_codes{0x101, 0x102, 0x103, 1};
constexpr live_command_t::codes_t k_audio_codes{0x201, 0x202, 0x203, 4};
} // namespace

real_time_video_command_t::real_time_video_command_t(const PROTO_OPEN_RTV_REQ_& request,
                                                     bas::callback<void(PROTO_OPEN_RTV_RESP_, int)> open_cb,
                                                     bas::callback<void(PROTO_FRAME_DATA_*, int)> frame_cb)
    : live_command_t(k_video_codes)
{
    answer_each_open = true;
    channel = request.channel;
    stream_type = request.stream_type;
    video_type = request.video_type;
    frame_stream_type = static_cast<uint16_t>(request.stream_type);
    open_callback = std::move(open_cb);
    frame_callback = std::move(frame_cb);
    // The builder reads the members, so they have to be assigned before the body is made.
    open_body = device_xml::make_body([&](CXml& x) {
        device_xml::add_int(x, "Channel", channel);
        device_xml::add_int(x, "StreamType", stream_type);
        device_xml::add_int(x, "VideoType", video_type);
    });
    body = open_body;
    header = {codes.open, body ? static_cast<uint32_t>(body->length()) : 0u, 0, 0};
}

void real_time_video_command_t::request_open(bas::callback<void(PROTO_OPEN_RTV_RESP_, int)> callback,
                                             bool wait_linked)
{
    // Must not be asked for on the thread that runs the link step: the loop would hold up the very
    // work it waits for.
    if (wait_linked) {
        // The link is queued work of the session's strand; it always runs,
        // and a closed session marks the subscriber failed.
        while (link_state.load() == k_not_linked)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Queued behind the link: the step finds the subscriber linked, or
    // failed when the session had ended, or closed.
    retained<real_time_video_command_t*> self(this);
    i_on_home([self, callback] {
        real_time_video_command_t* c = self.get();
        // A refusal answers only the new callback; the open_callback stored earlier is not
        // replaced.
        if (c->link_state.load() != k_linked || !c->request_cb.get_call()) {
            callback.emit(PROTO_OPEN_RTV_RESP_{}, k_err_not_open);
            return;
        }
        // Callback, state and wish are stored before the request leaves, so an answer that arrives
        // during the call finds them in place.
        c->open_callback = callback;
        c->state = k_opening;
        c->open_wanted = true;
        c->i_request_here(c->codes.open, nullptr);
    });
}

void real_time_video_command_t::request_iframe(bas::callback<void(unsigned int)> callback)
{
    // The body is built on the caller's thread and captured by the step, which keeps it alive
    // until it is sent.
    retained<buffer*> b = device_xml::make_body([&](CXml& x) {
        device_xml::add_int(x, "Channel", channel);
        device_xml::add_int(x, "StreamType", stream_type);
    });
    retained<real_time_video_command_t*> self(this);
    i_on_home([self, callback, b] {
        real_time_video_command_t* c = self.get();
        c->state = k_iframe;
        // The callback is either stored for the reply or answered here with an error, not both.
        // Unlike request_close, a link not yet made counts as an error.
        if (c->link_state.load() == k_linked && c->request_cb.get_call()) {
            c->iframe_callback = callback;
            c->i_request_here(0x104, b.get());
        } else {
            callback.emit(k_err_not_open);
        }
    });
}

void real_time_video_command_t::parse_xml(const char* text, PROTO_OPEN_RTV_RESP_* reply)
{
    CXml x;
    if (!device_xml::decode_message(x, text))
        return;
    // Channel is read before first_child moves x to the Video element, whose attributes follow.
    // Text that does not decode leaves the reply as the caller prepared it.
    reply->channel = device_xml::to_int(device_xml::child_text(x, "Channel"), 0);
    if (x.first_child("Video")) {
        reply->encoding = device_xml::attribute_int(x, "Encoding", 0);
        reply->image_width = device_xml::attribute_int(x, "ImageWidth", 0);
        reply->image_height = device_xml::attribute_int(x, "ImageHeight", 0);
        reply->fps = device_xml::attribute_int(x, "Fps", 0);
        reply->gop_size = device_xml::attribute_int(x, "GopSize", 0);
    }
}

void real_time_video_command_t::i_answer_open(buffer* reply, uint32_t error)
{
    // An error also counts as an answer, but leaves state alone and passes a zeroed response. With
    // error 0 the state becomes k_open even if the reply's text cannot be parsed; the fields then
    // stay zero.
    answered = true;
    PROTO_OPEN_RTV_RESP_ r{};
    if (error == 0) {
        parse_xml(device_xml::text_of(reply).c_str(), &r);
        state = k_open;
    }
    open_callback.emit(r, static_cast<int>(error));
}

// ---- audio ----

real_time_audio_command_t::real_time_audio_command_t(const PROTO_OPEN_RTA_REQ_& request,
                                                     bas::callback<void(PROTO_OPEN_RTA_RESP_, int)> open_cb,
                                                     bas::callback<void(PROTO_FRAME_DATA_*, int)> frame_cb)
    : live_command_t(k_audio_codes)
{
    channel = request.channel;
    open_wanted = true; // audio is wanted from the start
    open_callback = std::move(open_cb);
    frame_callback = std::move(frame_cb);
    open_body = device_xml::make_body([&](CXml& x) { device_xml::add_int(x, "Channel", channel); });
    body = open_body;
    header = {codes.open, body ? static_cast<uint32_t>(body->length()) : 0u, 0, 0};
}

void real_time_audio_command_t::request_open()
{
    // Runs directly on the caller's thread, not through home, and keeps the callback given to the
    // constructor. Before the link is up only the state and the wish are recorded.
    state = k_opening;
    open_wanted = true;
    if (link_state.load() == k_linked)
        i_send(codes.open, nullptr);
}

void real_time_audio_command_t::parse_xml(const char* text, PROTO_OPEN_RTA_RESP_* reply)
{
    CXml x;
    if (!device_xml::decode_message(x, text))
        return;
    reply->channel = device_xml::to_int(device_xml::child_text(x, "Channel"), 0);
    // Without an Audio element the three audio fields keep their zeros, while the channel read
    // above is still reported.
    if (x.first_child("Audio")) {
        reply->audio_type = device_xml::attribute_int(x, "Type", 0);
        reply->audio_sample = device_xml::attribute_int(x, "Sample", 0);
        reply->audio_channel = device_xml::attribute_int(x, "AudioChannel", 0);
    }
}

void real_time_audio_command_t::i_answer_open(buffer* reply, uint32_t error)
{
    answered = true;
    PROTO_OPEN_RTA_RESP_ r{};
    if (error == 0) {
        parse_xml(device_xml::text_of(reply).c_str(), &r);
        state = k_open;
    }
    // The callback hears of success and failure alike; on success state is already k_open when it
    // runs.
    open_callback.emit(r, static_cast<int>(error));
}
