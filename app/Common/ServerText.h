#pragma once
#include <string>
#include <vector>

// Texts of the server's records: its separated lists and the
// markers inside its texts.
class ServerText {
public:
    // The parts between every separator (one part for a text without one;
    // an empty text gives one empty part).
    static std::vector<std::string> split(const std::string& text, const std::string& separator);
    // Every `from` replaced by `to`.
    static std::string replaceAll(std::string text, const std::string& from, const std::string& to);
};
