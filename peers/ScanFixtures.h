#pragma once
#include <string>
#include <vector>

namespace peers {

// Pictures of codes for the scanner, made at test time: QR codes with
// libqrencode and EAN-13 bar codes drawn module by module, as PNG files.
class ScanFixtures {
public:
    // One QR code of the text, centred on a white page of the size.
    static bool writeQr(const std::string& path, const std::string& text, int width = 320, int height = 480);
    // One EAN-13 bar code of 12 digits (the check digit is added).
    static bool writeEan13(const std::string& path, const std::string& digits12, int width = 320, int height = 480);
    // Two QR codes, one above the other, on one page.
    static bool writeTwoQr(const std::string& path, const std::string& first, const std::string& second,
                           int width = 320, int height = 480);
    // 13 digits: the 12 given and their check digit.
    static std::string ean13(const std::string& digits12);

    // The demo's codes in a folder (made when missing): a QR code of each
    // demo product and unit tag the demo data knows ("ZQ-TAG-01000" ...,
    // "ZQ-UNIT-0001" ...) and one
    // EAN-13 bar code. Returns the files written; empty when the folder fails.
    static std::vector<std::string> writeDemoTags(const std::string& dir);
    static std::vector<std::string> demoTags();
};

}  // namespace peers
