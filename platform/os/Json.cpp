#include "os/Json.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace os {

namespace {

using json = nlohmann::json;

// Skips leading white space and a '+' sign.
std::string_view numberStart(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v'))
        ++i;
    s.remove_prefix(i);
    if (!s.empty() && s[0] == '+' && (s.size() < 2 || s[1] != '-')) s.remove_prefix(1);
    return s;
}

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
    if (ec == std::errc::result_out_of_range) {
        return !s.empty() && s[0] == '-' ? std::numeric_limits<std::int64_t>::min()
                                         : std::numeric_limits<std::int64_t>::max();
    }
    return ec == std::errc() ? v : 0;
}

double textToDouble(std::string_view s) {
    s = numberStart(s);
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (ec != std::errc() || !std::isfinite(v)) return 0;
    return v;
}

// Shortest text that reads back as the same number: 1.5, 3, 116.397128.
std::string numberText(double d) {
    if (!std::isfinite(d)) return {};
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

// The platform's DOM builder with two limits checked as the parser goes:
// the nesting (later steps, dump and comparisons, recurse) and the number
// of values made.
class BoundedDom {
public:
    BoundedDom(json& result, std::size_t maxValues) : dom_(result, false), left_(maxValues) {}

    bool null() { return take() && dom_.null(); }
    bool boolean(bool v) { return take() && dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return take() && dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return take() && dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) { return take() && dom_.number_float(v, s); }
    bool string(json::string_t& v) { return take() && dom_.string(v); }
    bool binary(json::binary_t& v) { return take() && dom_.binary(v); }
    bool start_object(std::size_t n) { return take() && deeper() && dom_.start_object(n); }
    bool key(json::string_t& v) { return dom_.key(v); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return take() && deeper() && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& e) {
        error_ = e.what();
        return false;
    }
    const std::string& error() const { return error_; }

private:
    bool take() {
        if (left_ == 0) {
            error_ = "JSON holds too many values";
            return false;
        }
        --left_;
        return true;
    }
    bool deeper() {
        if (++depth_ <= Json::kMaxDepth) return true;
        error_ = "JSON nested too deeply";
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::size_t left_;
    int depth_ = 0;
    std::string error_;
};

}  // namespace

Result<json> Json::parse(std::string_view text, std::size_t maxValues) {
    try {
        json result;
        BoundedDom dom(result, maxValues);
        if (!json::sax_parse(text.begin(), text.end(), &dom))
            return Result<json>::failure(dom.error().empty() ? "malformed JSON" : dom.error());
        return Result<json>::success(std::move(result));
    } catch (const std::exception& e) {
        return Result<json>::failure(e.what());
    }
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
    case json::value_t::number_float: return value.get<double>() != 0;
    case json::value_t::string: {
        std::string_view s = numberStart(value.get_ref<const std::string&>());
        if (!s.empty() && (s[0] == 'Y' || s[0] == 'y' || s[0] == 'T' || s[0] == 't')) return true;
        return textToInteger(s) != 0;
    }
    default: return false;
    }
}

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

const Json::json& Json::value(const json& object, std::string_view key) {
    if (!object.is_object()) return null();
    auto it = object.find(key);
    return it == object.end() ? null() : *it;
}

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
    if (!array.is_array() || index >= array.size()) return null();
    return array[index];
}

}  // namespace os
