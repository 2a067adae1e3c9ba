#pragma once
#include <string>

// The description that travels in the address of each photo upload: which
// record owns the photo, its kind, time and text.
struct ImageUploadInfo {
    std::string ImageDescription;  // "" when the slot has none
    std::string Imagetime;         // the slot's time text
    std::string Type;              // kind code ("1", "2", "3", "4", "1,4", "6", "8", "10")
    std::string Serverid;          // the owner's id ("a,b" for two owners)

    // Kind codes.
    static constexpr const char* kServiceApply = "1";
    static constexpr const char* kComplaint = "2";
    static constexpr const char* kServiceJob = "3";
    static constexpr const char* kWorkItem = "4";
    static constexpr const char* kWorkItemWithApply = "1,4";
    static constexpr const char* kInspection = "6";
    static constexpr const char* kUnitApplication = "8";
    static constexpr const char* kAttendance = "10";

    // {"ImageDescription":"…","Imagetime":"…","Type":"…","Serverid":"…"} with
    // every value JSON-escaped.
    std::string json() const;
    // The unit application's form: the JSON writer's pretty text with its
    // line breaks removed (keys in the writer's order, " : " separators).
    std::string writerJson() const;

    // Base address + the "url_mywork_onlinecomplaint_img" template filled
    // with the description, escaped as one component ("&", "+", "=", "#"
    // in a description arrive as typed).
    static std::string formA(const std::string& description);
    // Base address + "port/ImageUpload?info=" + the description, escaped the same way.
    static std::string formB(const std::string& description);
};
