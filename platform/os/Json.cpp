/*
 * Turns JSON text into nlohmann values and reads those back as text, numbers and booleans, with
 * defaults in place of errors. Two handlers take the parser's events: BoundedDom serves parse,
 * which gives a whole document or an error, and JsonSalvageBuilder serves salvage, which keeps
 * what was built before the first fault. Both hold a stack of pointers into the tree they are
 * building, so a container must not move while it is open. The typed getters by key pass what
 * value finds, or its shared static null, to the converters.
 */
#include "os/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <list>
#include <vector>

namespace os {

namespace {

using json = nlohmann::json;

// Skips leading white space and a '+' sign.
std::string_view numberStart(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v'))
        ++i;
    s.remove_prefix(i);
    // std::from_chars takes a '-' but no '+', so one plus is dropped here. In "+-5" it stays,
    // which makes the text unreadable (0) instead of -5.
    if (!s.empty() && s[0] == '+' && (s.size() < 2 || s[1] != '-')) s.remove_prefix(1);
    return s;
}

// Casting a double outside the 64-bit range is undefined, so both ends are tested first. The upper
// bound is 2^63, one more than the largest int64, hence >= and not >. Within the range the cast
// cuts towards zero: -2.9 gives -2. NaN and the infinities give 0.
std::int64_t clampToInt(double d) {
    if (!std::isfinite(d)) return 0;
    if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

std::int64_t textToInteger(std::string_view s) {
    s = numberStart(s);
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // On overflow from_chars leaves v as it was, so the sign in the text picks the end of the
    // range: "-99999999999999999999" gives the minimum.
    if (ec == std::errc::result_out_of_range) {
        return !s.empty() && s[0] == '-' ? std::numeric_limits<std::int64_t>::min()
                                         : std::numeric_limits<std::int64_t>::max();
    }
    // Where the number stopped (p) is not looked at, so "1.9" gives 1; a text without leading
    // digits gives 0.
    return ec == std::errc() ? v : 0;
}

double textToDouble(std::string_view s) {
    s = numberStart(s);
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // Out of range gives 0 here ("1e999"), where textToInteger clamps. from_chars also accepts
    // "inf" and "nan", which the finite test turns into 0.
    if (ec != std::errc() || !std::isfinite(v)) return 0;
    return v;
}

// Shortest text that reads back as the same number: 1.5, 3, 116.397128.
std::string numberText(double d) {
    if (!std::isfinite(d)) return {};
    char buf[64];
    // Without a precision to_chars writes the shortest digits that read back the same, at most 24
    // characters for a double, so buf is large enough.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

// The platform's DOM builder with three checks made as the parser goes:
// the nesting (later steps, dump and comparisons, recurse), the number of
// values made, and keys named twice in one object. A repeated key's value
// is built aside and must equal the first one: a reply that says two things
// under one name cannot be read (the last one does not win).
class BoundedDom {
public:
    BoundedDom(json& root, std::size_t maxValues) : root_(root), left_(maxValues) {}

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(json::number_integer_t v) { return put(v); }
    bool number_unsigned(json::number_unsigned_t v) { return put(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return put(v); }
    // The lexer starts each token afresh: its text can be taken, not copied.
    bool string(json::string_t& v) { return put(std::move(v)); }
    bool binary(json::binary_t& v) { return put(std::move(v)); }
    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    // Makes the member at once, as null, and points slot_ at it for place to fill. For a repeated
    // key the first value stays untouched and slot_ points at a spare value in repeats_. In
    // {"a":1,"a":1} the second 1 is compared in ended and then discarded; {"a":1,"a":2} fails.
    bool key(json::string_t& v) {
        auto& members = stack_.back()->get_ref<json::object_t&>();
        auto [at, fresh] = members.try_emplace(std::move(v));
        if (fresh) {
            slot_ = &at->second;
        } else {
            repeats_.push_back({&at->second, json(), stack_.size()});
            slot_ = &repeats_.back().value;
        }
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    // Called for faults the parser finds itself. A handler that returns false stops the parse
    // without coming here, so the messages set by take, open and ended are kept.
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& e) {
        error_ = e.what();
        return false;
    }
    const std::string& error() const { return error_; }

private:
    struct Repeat {
        const json* first;  // the value the key got first
        json value;         // the one it gets again
        std::size_t level;  // the object's place on the stack
    };

    // Runs before a value is built, so one over the limit is not made. With a limit of 3, [1,2]
    // passes (the array and two numbers) and [1,2,3] stops at the 3. Values of repeated keys count
    // too.
    bool take() {
        if (left_ == 0) {
            error_ = "JSON holds too many values";
            return false;
        }
        --left_;
        return true;
    }
    template <class Value>
    json* place(Value&& v) {
        if (stack_.empty()) {
            root_ = json(std::forward<Value>(v));
            return &root_;
        }
        // Growing an array may move its earlier elements, but those are closed by then, so nothing
        // on stack_ points at them.
        json& top = *stack_.back();
        if (top.is_array()) {
            auto& items = top.get_ref<json::array_t&>();
            items.emplace_back(std::forward<Value>(v));
            return &items.back();
        }
        *slot_ = json(std::forward<Value>(v));
        return slot_;
    }
    template <class Value>
    bool put(Value&& v) {
        if (!take()) return false;
        place(std::forward<Value>(v));
        return ended();
    }
    // The depth is tested before the push: 256 nested containers pass and the next is refused.
    // ended is not called here, because a container is whole only at close.
    bool open(json::value_t type) {
        if (!take()) return false;
        if (stack_.size() >= static_cast<std::size_t>(Json::kMaxDepth)) {
            error_ = "JSON nested too deeply";
            return false;
        }
        stack_.push_back(place(type));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return ended();
    }
    // A value is whole: when it was a repeated key's, it must be the first one again.
    bool ended() {
        // The stack is back at the recorded level only once the repeated key's own value has
        // ended, which is why close pops first. In {"a":[1],"a":[1]} the level is 1: after the
        // inner 1 the stack holds 2, so nothing is compared; after the ']' it holds 1 and the
        // arrays are. Nested repeats end innermost first, so the last entry is the one to look at.
        if (repeats_.empty() || repeats_.back().level != stack_.size()) return true;
        // nlohmann compares numbers across their kinds, so 1 and 1.0 count as the same value.
        const bool same = *repeats_.back().first == repeats_.back().value;
        repeats_.pop_back();
        if (!same) error_ = "JSON names a key twice with different values";
        return same;
    }

    // Belongs to the caller and must outlive this builder.
    json& root_;
    // The containers still open, outermost first.
    std::vector<json*> stack_;
    json* slot_ = nullptr;  // where an object's next value goes
    std::list<Repeat> repeats_;  // stable: slot_ and stack_ point into it
    // How many more values may be made.
    std::size_t left_;
    std::string error_;
};

}  // namespace

Result<json> Json::parse(std::string_view text, std::size_t maxValues) {
    try {
        json result;
        BoundedDom dom(result, maxValues);
        // Faults come back as false, and text after the root is one of them. The catch below is
        // for exceptions such as a failed allocation.
        if (!json::sax_parse(text.begin(), text.end(), &dom))
            return Result<json>::failure(dom.error().empty() ? "malformed JSON" : dom.error());
        return Result<json>::success(std::move(result));
    } catch (const std::exception& e) {
        return Result<json>::failure(e.what());
    }
}

namespace {

// Builds what a text holds up to its first fault.
class JsonSalvageBuilder {
public:
    json root;

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(json::number_integer_t v) { return put(v); }
    bool number_unsigned(json::number_unsigned_t v) { return put(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return put(v); }
    bool string(json::string_t& v) { return put(std::move(v)); }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    // Only remembers the name, so a text cut right after a key leaves no empty member. A name
    // already present stops the parse, even if its value would be equal, and the first value
    // stays.
    bool key(json::string_t& k) {
        key_ = std::move(k);
        return !open_.back().value->contains(key_);
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        // Stops without throwing. open_ still lists the containers that were not closed, and
        // dropOpen works from that.
        return false;
    }

    // The member `depth` levels down still open at the fault goes.
    void dropOpen(int depth) {
        // open_[0] is the root and open_[d] the container d levels down. For {"a":[1],"b":[2, with
        // depth 1 the array b is still open and is erased, leaving {"a":[1]}; with depth 2 it
        // stays as [2]. A depth below 1 counts as 1. After a complete text open_ is empty and
        // nothing goes.
        const std::size_t d = std::size_t(std::max(depth, 1));
        if (open_.size() > d && open_[d - 1].value->is_object()) open_[d - 1].value->erase(open_[d].key);
    }

private:
    struct Open {
        json* value;
        std::string key;  // its name in the object holding it
    };
    // Members of an object stay where they are as others come; an array's
    // elements move, but only its last one can still be open.
    json* place(json v) {
        if (open_.empty()) {
            root = std::move(v);
            return &root;
        }
        json& top = *open_.back().value;
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        return &(top[key_] = std::move(v));
    }
    bool put(json v) {
        place(std::move(v));
        return true;
    }
    bool open(json v) {
        if (open_.size() >= std::size_t(Json::kMaxDepth)) return false;
        // The name is copied because keys inside the new container overwrite key_. The root and
        // array elements have none.
        std::string key = !open_.empty() && open_.back().value->is_object() ? key_ : std::string();
        open_.push_back({place(std::move(v)), std::move(key)});
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }
    std::vector<Open> open_;
    std::string key_;
};

}  // namespace

json Json::salvage(std::string_view text, int wholeDepth) {
    JsonSalvageBuilder builder;
    try {
        // The result is not needed: root holds what was read either way. Text after a finished
        // root is a fault too, but by then open_ is empty, so the root stays whole.
        json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true, false);
    } catch (const std::exception&) {
    }
    builder.dropOpen(wholeDepth);
    // A member is not moved implicitly on return; without std::move the whole tree would be
    // copied.
    return std::move(builder.root);
}

std::string Json::dump(const json& value, int indent) {
    try {
        return value.dump(indent, ' ', false, json::error_handler_t::replace);
    } catch (const std::exception&) {
        return {};
    }
}

bool Json::isNull(const json& value) {
    return value.is_null() || value.is_discarded() ||
           (value.is_string() && value.get_ref<const std::string&>() == "<null>");
}

std::string Json::toText(const json& value) {
    switch (value.type()) {
    case json::value_t::string: {
        const auto& s = value.get_ref<const std::string&>();
        return s == "<null>" ? std::string() : s;
    }
    case json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    // Kept apart from the signed case: 18446744073709551615 would otherwise come out as -1.
    case json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case json::value_t::number_float: return numberText(value.get<double>());
    case json::value_t::boolean: return value.get<bool>() ? "1" : "0";
    default: return {};
    }
}

std::int64_t Json::toInteger(const json& value) {
    switch (value.type()) {
    case json::value_t::number_integer: return value.get<std::int64_t>();
    case json::value_t::number_unsigned: {
        auto u = value.get<std::uint64_t>();
        // Compared as unsigned before the cast, since 2^63 and above would turn negative.
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    case json::value_t::number_float: return clampToInt(value.get<double>());
    case json::value_t::boolean: return value.get<bool>() ? 1 : 0;
    case json::value_t::string: return textToInteger(value.get_ref<const std::string&>());
    default: return 0;
    }
}

double Json::toDouble(const json& value) {
    switch (value.type()) {
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: {
        // Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
        double d = value.get<double>();
        return std::isfinite(d) ? d : 0;
    }
    case json::value_t::boolean: return value.get<bool>() ? 1 : 0;
    case json::value_t::string: return textToDouble(value.get_ref<const std::string&>());
    default: return 0;
    }
}

bool Json::toBool(const json& value) {
    switch (value.type()) {
    case json::value_t::boolean: return value.get<bool>();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    // Any fraction counts, so the number 0.5 is true, while the text "0.5" is read as the integer
    // 0 and is false.
    case json::value_t::number_float: return value.get<double>() != 0;
    case json::value_t::string: {
        std::string_view s = numberStart(value.get_ref<const std::string&>());
        if (!s.empty() && (s[0] == 'Y' || s[0] == 'y' || s[0] == 'T' || s[0] == 't')) return true;
        return textToInteger(s) != 0;
    }
    default: return false;
    }
}

// A static, so that value and at can return a reference to it that stays valid after the call.
const Json::json& Json::null() {
    static const json v;
    return v;
}

const Json::json& Json::emptyArray() {
    static const json v = json::array();
    return v;
}

const Json::json& Json::emptyObject() {
    static const json v = json::object();
    return v;
}

// The result refers into object itself, so it must not be used after object is gone or the member
// is removed.
const Json::json& Json::value(const json& object, std::string_view key) {
    if (!object.is_object()) return null();
    auto it = object.find(key);
    return it == object.end() ? null() : *it;
}

// Tells a member that is JSON null from a missing one, which value reports alike.
bool Json::has(const json& object, std::string_view key) { return object.is_object() && object.contains(key); }

std::string Json::text(const json& object, std::string_view key) { return toText(value(object, key)); }
std::int64_t Json::integer(const json& object, std::string_view key) { return toInteger(value(object, key)); }
double Json::number(const json& object, std::string_view key) { return toDouble(value(object, key)); }
bool Json::boolean(const json& object, std::string_view key) { return toBool(value(object, key)); }

const Json::json& Json::array(const json& object, std::string_view key) {
    const json& v = value(object, key);
    return v.is_array() ? v : emptyArray();
}

const Json::json& Json::object(const json& object, std::string_view key) {
    const json& v = value(object, key);
    return v.is_object() ? v : emptyObject();
}

const Json::json& Json::at(const json& array, std::size_t index) {
    // The bounds are tested here because operator[] on a const array does not check them.
    if (!array.is_array() || index >= array.size()) return null();
    return array[index];
}

}  // namespace os
