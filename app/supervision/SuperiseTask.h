#pragma once
#include <map>
#include <string>

#include <nlohmann/json.hpp>

// One inspection task: texts under the 34 keys of the "superise" table
// (DatabaseHelper::kSuperiseColumns). A missing key reads as "".
class SuperiseTask {
public:
    using Fields = std::map<std::string, std::string>;

    static constexpr const char* kPending = "待提交";          // Status of a result saved on the device
    static constexpr const char* kDeadlineResult = "责令限期改正";  // a re-check task

    SuperiseTask() = default;
    explicit SuperiseTask(Fields fields);

    // The 34 keys of a server object, read as the screens read values
    // (ServerReply::text); further keys are not kept.
    static SuperiseTask fromJson(const nlohmann::json& object);
    // A task as the server sends it: fromJson without "LxImageUrl", which
    // names the photo files kept on this device and is never the server's
    // to set (they are shown, sent and then deleted).
    static SuperiseTask fromServer(const nlohmann::json& object);
    nlohmann::json toJson() const;

    std::string get(const std::string& key) const;
    void set(const std::string& key, std::string value) { fields_[key] = std::move(value); }
    const Fields& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }

    std::string TaskId() const { return get("TaskId"); }
    // Saved on the device and not yet submitted.
    bool isPending() const { return get("Status") == kPending; }

    bool operator==(const SuperiseTask& other) const = default;

private:
    Fields fields_;
};
