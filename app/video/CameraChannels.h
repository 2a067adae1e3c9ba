#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// A camera record's usable channels and the player's connection data.
// "Channel" holds entries "number|name" separated by ","; entries without a
// "|", or whose number part is not a whole number, are skipped, so a camera
// either has channels to open or is not opened at all.
class CameraChannels {
public:
    std::vector<std::string> numbers, names;

    static CameraChannels split(const std::string& channelText);
    static CameraChannels of(const nlohmann::json& record);
    // Address, port, serial number, user "guest", empty password, main stream "1".
    static std::vector<std::string> connection(const nlohmann::json& record);
    bool usable() const { return !numbers.empty(); }
};
