/*
 * Holds a task as a map of texts and converts it to and from JSON along one fixed column list.
 */
#include "supervision/SuperiseTask.h"

#include "Model/DatabaseHelper.h"
#include "kit/ServerReply.h"

SuperiseTask::SuperiseTask(Fields fields) : fields_(std::move(fields)) {}

SuperiseTask SuperiseTask::fromJson(const nlohmann::json& object) {
    SuperiseTask task;
    // Absent keys are stored as "", so even a non-object yields a task for which empty() is false.
    for (const char* key : DatabaseHelper::kSuperiseColumns)
        task.fields_[key] = object.is_object() ? ServerReply::text(object, key) : std::string();
    return task;
}

SuperiseTask SuperiseTask::fromServer(const nlohmann::json& object) {
    SuperiseTask task = fromJson(object);
    task.fields_["LxImageUrl"].clear();
    return task;
}

nlohmann::json SuperiseTask::toJson() const {
    nlohmann::json out = nlohmann::json::object();
    for (const char* key : DatabaseHelper::kSuperiseColumns) out[key] = get(key);
    return out;
}

std::string SuperiseTask::get(const std::string& key) const {
    auto it = fields_.find(key);
    // Uses find, so reading an absent key does not insert it.
    return it == fields_.end() ? std::string() : it->second;
}
