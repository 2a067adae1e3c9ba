/*
 * Reaches the fields of the user record by name. Both lookups expand the header's
 * USER_MODEL_FIELDS into a chain of comparisons, so a field added there can be read and set here
 * at once, while the two key lists are written by hand and need their own entry.
 */
#include "Model/UserModel.h"

const std::vector<std::string>& UserModel::moduleKeys() {
    static const std::vector<std::string> keys = {"Modules0", "Modules1", "Modules2", "Modules3",
                                                  "Modules4", "Modules5", "Modules6", "Modules7",
                                                  "Modules8", "Modules9", "Modules10", "Attendance"};
    return keys;
}

const std::vector<std::string>& UserModel::subModuleKeys() {
    static const std::vector<std::string> keys = {
        "Modules1_1", "Modules1_2", "Modules1_3", "Modules2_1", "Modules2_2", "Modules2_3",
        "Modules3_1", "Modules3_3", "Modules5_1", "Modules5_2", "Modules5_3", "Modules5_4",
        "Modules5_5", "Modules6_4", "Modules7_1", "Modules7_2", "Modules7_3", "Modules8_1",
        "Modules8_2", "Modules8_3", "Modules9_1", "Modules9_2", "Modules10_1"};
    return keys;
}

std::string UserModel::field(const std::string& key) const {
#define USER_MODEL_GET(Field) \
    if (key == #Field) return Field##_;
    // For UID this expands to: if (key == "UID") return UID_; the match is exact, letter case
    // included.
    USER_MODEL_FIELDS(USER_MODEL_GET)
#undef USER_MODEL_GET
    return {};
}

bool UserModel::setField(const std::string& key, std::string value) {
#define USER_MODEL_SET(Field)        \
    if (key == #Field) {             \
        Field##_ = std::move(value); \
        return true;                 \
    }
    // value is moved from only in the branch that matches; an unknown key changes nothing and
    // returns false.
    USER_MODEL_FIELDS(USER_MODEL_SET)
#undef USER_MODEL_SET
    return false;
}
