/*
 * Builds the requests for talk, remote recording and device information and interprets their
 * answers. Each constructor stores a response callback that holds the command itself, so the
 * object stays alive while answers may come, until close ends that hold. Answers arrive in
 * f_parse_response, which reports through the callback the caller left. The device description is
 * parsed into a record whose channel array passes from copy to copy.
 */
#include "device/device_commands.h"

#include "bas/mem.h"
#include "bas/times_t.h"
#include "device/session_errors.h"
#include "device/device_xml.h"

#include <cstring>
#include <string>

namespace {

// A request without a body gets length 0.
net::net_port_header_t request_header(uint32_t code, buffer* body, uint32_t serial)
{
    return {code, body ? static_cast<uint32_t>(body->length()) : 0u, 0, serial};
}

} // namespace

// ---- talk ----

talk_command_t::talk_command_t(const PROTO_TALK_REQ_& req, bas::callback<void(int)> callback)
    : request(req)
{
    // This hold makes the command own itself through response_cb, so it outlives its creator's
    // reference until it is closed.
    retained<talk_command_t*> self(this);
    response_cb = message_cb([self](net::net_port_header_t h, retained<buffer*> b) {
        self->f_parse_response(h, std::move(b));
    });
    open_callback = std::move(callback);
    body = device_xml::make_body([&](CXml& x) {
        device_xml::add_int(x, "Channel", req.channel);
        x.new_child("Audio")
            .set_attribute_int("Type", req.audio_type)
            .set_attribute_int("Sample", req.audio_sample)
            .set_attribute_int("AudioChannel", req.audio_channel)
            .get_parent();
    });
    header = request_header(0x301, body.get(), 0);
}

// Subtracting from the limit, rather than adding to length, keeps a huge length from wrapping
// round and passing the test. The header room is deducted even when no header will be sent.
bool talk_command_t::frame_fits(uint32_t length)
{
    // Room for the version-2 frame header as well.
    return length != 0 && length <= net::k_max_body_length - sizeof(PROTO_FRAME_HEADER_);
}

// Frames are dropped silently when the talk is not open, no request callback is set, or the data
// is missing, empty or too long. The frame is copied, so this code needs the caller's data only
// during the call.
void talk_command_t::request_send(const PROTO_FRAME_DATA_& frame)
{
    if (!x_open() || !request_cb.get_call() || !frame.data || !frame_fits(frame.length))
        return;
    const uint32_t serial = header.serial_id;
    // Only a talk with a non-zero serial puts a frame header before the data.
    const size_t head = serial ? sizeof(PROTO_FRAME_HEADER_) : 0;
    auto* bytes = static_cast<unsigned char*>(mem_alloc(static_cast<uint32_t>(head + frame.length)));
    if (!bytes)
        return;
    if (head) {
        PROTO_FRAME_HEADER_ fh;
        // Takes the leading bytes of the frame as the header, so both structures must begin with
        // the same layout. Only fields left at 0 are then filled in; values the caller set are
        // kept.
        std::memcpy(&fh, &frame, sizeof(fh));
        if (fh.channel == 0)
            fh.channel = static_cast<uint16_t>(request.channel);
        if (fh.media_kind == 0)
            fh.media_kind = 4;
        if (fh.time_ms == 0)
            fh.time_ms = static_cast<uint64_t>(bas::times_t::get_sys_millseconds());
        std::memcpy(bytes, &fh, sizeof(fh));
    }
    std::memcpy(bytes + head, frame.data, frame.length);
    buffer* b = buffer::create_pointer_wrapper(bytes, static_cast<int32_t>(head + frame.length));
    if (!b)
        return;
    send_request(request_header(0x302, b, serial), b);
    // Gives up only the reference from the creation above.
    b->release();
}

// The callback is stored first because both ways out use it. A talk that is no longer open answers
// at once, with the error that ended it if one was saved and otherwise with k_err_not_open.
void talk_command_t::request_close(bas::callback<void(int)> callback)
{
    stop_callback = std::move(callback);
    if (!x_open() || !request_cb.get_call()) {
        int ended = ended_error.load();
        stop_callback.emit(ended ? ended : k_err_not_open);
        return;
    }
    // Set before sending, so that an error answer to the close is routed to stop_callback.
    state = k_closing;
    send_request(request_header(0x303, nullptr, header.serial_id), nullptr);
}

// Any non-zero param is an error, whichever command it answers. Otherwise the low 16 bits of the
// command select the case.
void talk_command_t::f_parse_response(net::net_port_header_t h, retained<buffer*>)
{
    if (!x_open())
        return;
    if (h.param != 0) {
        f_parse_error(static_cast<int>(h.param));
        return;
    }
    switch (h.command & 0xffff) {
    case 0x303: {
        // The copy is taken before close, so the report does not depend on what close does to the
        // member.
        bas::callback<void(int)> stop = stop_callback;
        close();
        stop.emit(0);
        break;
    }
    case 0x301:
        // Only the first good answer opens the talk; a repeated one finds another state and does
        // not call open_callback again.
        if (state.load() == k_opening) {
            state = k_open;
            open_callback.emit(0);
        }
        break;
    default:
        break;
    }
}

void talk_command_t::f_parse_error(int code)
{
    // Read once, so that all the tests below judge the same state even if another thread changes
    // it meanwhile.
    int s = state.load();
    // Open: the talk ended on its own; its owner learns it on stop. Stored
    // before the close, so a caller that sees the talk closed finds it.
    if (s == k_open)
        ended_error = code;
    close();
    if (s == k_closing)
        stop_callback.emit(code);
    else if (s == k_opening)
        open_callback.emit(code);
}

// ---- remote record ----

remote_record_command_t::remote_record_command_t(unsigned int ch, bas::callback<void(unsigned int)> callback)
    : channel(ch)
{
    // As with talk, the command holds itself through response_cb until it is closed.
    retained<remote_record_command_t*> self(this);
    response_cb = message_cb([self](net::net_port_header_t h, retained<buffer*> b) {
        self->f_parse_response(h, std::move(b));
    });
    open_callback = std::move(callback);
    body = device_xml::make_body([&](CXml& x) { device_xml::add_int(x, "Channel", static_cast<int>(ch)); });
    header = request_header(0x900, body.get(), 0);
}

// When the command is not open the callback gets k_err_not_open at once. Otherwise the stop
// request repeats the channel in its body and carries the serial from the header, and the answer
// comes through f_parse_response.
void remote_record_command_t::request_close(bas::callback<void(unsigned int)> callback)
{
    stop_callback = std::move(callback);
    if (!x_open()) {
        stop_callback.emit(k_err_not_open);
        return;
    }
    state = k_stopping;
    retained<buffer*> b =
        device_xml::make_body([&](CXml& x) { device_xml::add_int(x, "Channel", static_cast<int>(channel)); });
    send_request(request_header(0x901, b.get(), header.serial_id), b.get());
}

// A param above k_session_error_floor ends the command. A smaller one, even if not 0, is the
// result of the request and goes to the callback unchanged.
void remote_record_command_t::f_parse_response(net::net_port_header_t h, retained<buffer*>)
{
    if (h.param > k_session_error_floor) {
        f_parse_error(static_cast<int>(h.param));
        return;
    }
    switch (h.command & 0xffff) {
    case 0x901:
        // Only the first answer to a requested stop: its waiter is gone after it.
        if (state.load() == k_stopping && !stop_answered.exchange(true)) {
            bas::callback<void(unsigned int)> stop = std::move(stop_callback);
            stop.emit(h.param);
        }
        break;
    case 0x900:
        // The exchange lets one caller through, so open_callback runs once even if an answer and
        // an error arrive together.
        if (!started.exchange(true))
            open_callback.emit(h.param);
        break;
    default:
        break;
    }
}

// state stays k_starting after a good start, and started tells the two phases apart. An error
// before the first answer goes to open_callback, and one during a requested stop goes to
// stop_callback; a running recording is closed without a report.
void remote_record_command_t::f_parse_error(int code)
{
    close();
    if (state.load() == k_starting && !started.exchange(true))
        open_callback.emit(static_cast<unsigned int>(code));
    else if (state.load() == k_stopping && !stop_answered.exchange(true))
        stop_callback.emit(static_cast<unsigned int>(code));
}

// ---- device information ----

const char k_device_info_request[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?> \t\t\t\t\t <Message> \t\t\t\t\t "
    "<Target Name=\"DevBase\" /> \t\t\t\t\t </Message>";
// The size includes the terminating null, which is passed to copy_body with the text.
static_assert(sizeof(k_device_info_request) == 105);

get_device_info_command_t::get_device_info_command_t(bas::callback<void(PROTO_DEV_INFO_RESP_, int)> callback)
{
    retained<get_device_info_command_t*> self(this);
    response_cb = message_cb([self](net::net_port_header_t h, retained<buffer*> b) {
        self->f_parse_response(h, std::move(b));
    });
    reply_callback = std::move(callback);
    body = device_xml::copy_body(k_device_info_request, sizeof(k_device_info_request));
    header = request_header(0x502, body.get(), 0);
}

namespace {

// Cuts long text and always leaves a terminating null: a field of 16 bytes keeps at most 15
// characters. The size must be at least 1, or size - 1 would wrap round.
void copy_text(char* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// The low byte of a support value; missing counts as 0xff.
uint8_t support_byte(CXml& x, const char* element)
{
    // An absent element gives 0, whereas an element without the attribute gives 0xff. Only the low
    // byte survives, so 256 becomes 0.
    uint8_t v = 0;
    if (x.first_child(element)) {
        v = static_cast<uint8_t>(device_xml::attribute_int(x, "Support", 0xff) & 0xff);
        // Moves the cursor back to where the caller had it; each successful first_child needs
        // this, or later lookups would start from the wrong element.
        x.get_parent();
    }
    return v;
}

// The attribute text is allocated for the caller and has to be freed here; a missing attribute
// gives an empty string.
std::string attribute_text(CXml& x, const char* name)
{
    std::string out;
    if (char* t = x.get_attribute(name)) {
        out = t;
        mem_free(t);
    }
    return out;
}

// Expects the cursor on the channel's element and a zeroed record. Without a Video child the
// remaining parts are not read, and the record stays all zero.
void parse_channel(CXml& x, PROTO_CHANNEL_INFO_& c)
{
    if (!x.first_child("Video"))
        return;
    c.video_support = device_xml::attribute_int(x, "Support", 1) != 0;
    copy_text(c.video_name, sizeof(c.video_name), attribute_text(x, "Name"));
    x.get_parent();
    if (x.first_child("Audio")) {
        c.audio_support = device_xml::attribute_int(x, "Support", 1) != 0;
        c.audio_type = device_xml::attribute_int(x, "Type", -1);
        c.audio_sample = device_xml::attribute_int(x, "Sample", -1);
        c.audio_channel = device_xml::attribute_int(x, "AudioChannel", -1);
        x.get_parent();
    }
    c.talk_support = support_byte(x, "Talk");
    c.ptz_support = support_byte(x, "Ptz");
    if (x.first_child("Channel")) {
        copy_text(c.channel_name, sizeof(c.channel_name), attribute_text(x, "Name"));
        x.get_parent();
    }
}

} // namespace

// Starts by emptying out, which also frees an array it still owned. On success channels is null
// for a device with no channels, and otherwise has total_channel entries, some of which may be
// null.
bool get_device_info_command_t::parse(const char* text, PROTO_DEV_INFO_RESP_& out)
{
    out = PROTO_DEV_INFO_RESP_();
    CXml x;
    if (!device_xml::decode_message(x, text))
        return false;
    copy_text(out.dev_name, sizeof(out.dev_name), device_xml::child_text(x, "DevName"));
    copy_text(out.dev_type, sizeof(out.dev_type), device_xml::child_text(x, "DevType"));
    copy_text(out.sn, sizeof(out.sn), device_xml::child_text(x, "SN"));
    // Tells an absent element, which gives 0, from one whose text is no number, which gives -1. A
    // description without TotalChannel is therefore valid and has no channels.
    auto number = [&](const char* name) {
        std::string t = device_xml::child_text(x, name);
        bool present = x.first_child(name);
        if (present)
            x.get_parent();
        return present ? device_xml::to_int(t, -1) : 0;
    };
    int total = number("TotalChannel");
    out.alarm_in_count = number("AlarmInCount");
    out.alarm_out_count = number("AlarmOutCount");
    out.sensor = number("Sensor");
    out.audio_mix = number("AudioMix");
    // A count that is no number (-1), negative or more than a device has
    // cannot be read.
    if (total < 0 || total > k_max_device_channels) {
        out = PROTO_DEV_INFO_RESP_(); // nothing of a description that cannot be read
        return false;
    }
    out.total_channel = total;
    if (total == 0)
        return true;
    out.channels = static_cast<PROTO_CHANNEL_INFO_**>(mem_alloc(sizeof(PROTO_CHANNEL_INFO_*) * total));
    if (!out.channels) {
        // Keeps the count in step with the missing array, so nobody walks entries that do not
        // exist.
        out.total_channel = 0;
        return false;
    }
    // Entries must start as null because the loop skips some: with a total of 3 and no Channel1
    // element, entries 0 and 2 are filled and entry 1 stays null. Readers have to check each
    // entry.
    std::memset(out.channels, 0, sizeof(PROTO_CHANNEL_INFO_*) * total);
    for (int i = 0; i < total; ++i) {
        std::string name = "Channel" + std::to_string(i);
        if (!x.first_child(name.c_str()))
            continue;
        auto* c = static_cast<PROTO_CHANNEL_INFO_*>(mem_alloc(sizeof(PROTO_CHANNEL_INFO_)));
        if (c) {
            std::memset(c, 0, sizeof(*c));
            parse_channel(x, *c);
            out.channels[i] = c;
        }
        x.get_parent();
    }
    return true;
}

// Works for an answer or an error alike: the one callback gets the record together with the code.
// A success whose text cannot be parsed becomes k_err_bad_reply.
void get_device_info_command_t::f_parse_response(net::net_port_header_t h, retained<buffer*> b)
{
    PROTO_DEV_INFO_RESP_ info;
    int error = static_cast<int>(h.param);
    // Only a successful answer is read; a refusal or a session answer comes
    // with an empty record.
    if (error == 0 && !parse(device_xml::text_of(b.get()).c_str(), info))
        error = k_err_bad_reply;
    close(); // drops the command's hold on itself once this call returns
    // The callback is moved out of the command before it runs, so the command keeps no copy to
    // call a second time.
    bas::callback<void(PROTO_DEV_INFO_RESP_, int)> reply = std::move(reply_callback);
    reply.emit(info, error);
}

// ---- the description record ----

PROTO_DEV_INFO_RESP_::PROTO_DEV_INFO_RESP_()
{
    // Leaves channels null and given_away 0, so an untouched record has nothing to free.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

// Copying moves the duty to free the array: the copy takes over given_away as it was, and then the
// source is marked. A second copy from the same source takes over the 1 and frees nothing, so its
// channels pointer is valid only while the owning copy lives.
PROTO_DEV_INFO_RESP_::PROTO_DEV_INFO_RESP_(const PROTO_DEV_INFO_RESP_& other)
{
    std::memcpy(static_cast<void*>(this), &other, sizeof(*this));
    const_cast<PROTO_DEV_INFO_RESP_&>(other).given_away = 1;
}

PROTO_DEV_INFO_RESP_& PROTO_DEV_INFO_RESP_::operator=(const PROTO_DEV_INFO_RESP_& other)
{
    // Without this test a self-assignment would free the array and then go on using it.
    if (this != &other) {
        i_free();
        std::memcpy(static_cast<void*>(this), &other, sizeof(*this));
        const_cast<PROTO_DEV_INFO_RESP_&>(other).given_away = 1;
    }
    return *this;
}

PROTO_DEV_INFO_RESP_::~PROTO_DEV_INFO_RESP_()
{
    i_free();
}

// Only the record that still owns the array frees it, entry by entry and then the array itself, so
// total_channel must match the allocated length. Setting channels to null makes a repeated call
// harmless.
void PROTO_DEV_INFO_RESP_::i_free()
{
    if (given_away || !channels)
        return;
    for (int32_t i = 0; i < total_channel; ++i)
        mem_free(channels[i]);
    mem_free(channels);
    channels = nullptr;
}
