/*
 * Cuts and rewrites strings by plain byte search, left to right, without overlapping matches.
 */
#include "Common/ServerText.h"

std::vector<std::string> ServerText::split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    // An empty separator would be found at every start without moving on, so the loop would never
    // end.
    if (separator.empty()) return {text};
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::string ServerText::replaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    // Going on after the inserted text keeps it from being searched again: "a" to "aa" ends.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}
