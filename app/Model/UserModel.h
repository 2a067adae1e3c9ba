#pragma once
#include <string>
#include <vector>

// The logged-in user's record: role, unit and rights from the login reply.
// Rights are texts of "1"/"0" entries separated by ",".
class UserModel {
public:
#define USER_MODEL_TEXT(Field)                                       \
    const std::string& Field() const { return Field##_; }            \
    void set##Field(std::string v) { Field##_ = std::move(v); }
#define USER_MODEL_FIELDS(X)                                                                     \
    X(UID) X(Name) X(Unit) X(Num) X(Belongcenter) X(UserType) X(UserTypeNum) X(UPhone)             \
    X(Modules0) X(Modules1) X(Modules2) X(Modules3) X(Modules4) X(Modules5) X(Modules6)            \
    X(Modules7) X(Modules8) X(Modules9) X(Modules10) X(Attendance)                                 \
    X(Modules1_1) X(Modules1_2) X(Modules1_3) X(Modules2_1) X(Modules2_2) X(Modules2_3)            \
    X(Modules3_1) X(Modules3_3) X(Modules5_1) X(Modules5_2) X(Modules5_3) X(Modules5_4)            \
    X(Modules5_5) X(Modules6_4) X(Modules7_1) X(Modules7_2) X(Modules7_3) X(Modules8_1)            \
    X(Modules8_2) X(Modules8_3) X(Modules9_1) X(Modules9_2) X(Modules10_1)
    USER_MODEL_FIELDS(USER_MODEL_TEXT)
#undef USER_MODEL_TEXT

    const std::vector<std::string>& unitTypeNames() const { return unitTypeNames_; }
    void setUnitTypeNames(std::vector<std::string> v) { unitTypeNames_ = std::move(v); }
    const std::vector<std::string>& unitTypeIds() const { return unitTypeIds_; }
    void setUnitTypeIds(std::vector<std::string> v) { unitTypeIds_ = std::move(v); }

    // The fields of the reply's second and third record sets, by key.
    static const std::vector<std::string>& moduleKeys();     // Modules0 ... Modules10, Attendance
    static const std::vector<std::string>& subModuleKeys();  // Modules1_1 ... Modules10_1
    // Field by its key ("" for an unknown key); used when filling from a reply.
    std::string field(const std::string& key) const;
    bool setField(const std::string& key, std::string value);

private:
#define USER_MODEL_MEMBER(Field) std::string Field##_;
    USER_MODEL_FIELDS(USER_MODEL_MEMBER)
#undef USER_MODEL_MEMBER
    std::vector<std::string> unitTypeNames_;
    std::vector<std::string> unitTypeIds_;
};
