/*
 * Holds four plain values without checking them; StaticModel shares one instance for the session,
 * and ScreenSession::account reads the UID from it, so a change through a setter shows to every
 * holder.
 */
#pragma once
#include <string>

// Who logged in, as typed in the login screen.
class UserLoginModel {
public:
    const std::string& UPhone() const { return UPhone_; }
    void setUPhone(std::string v) { UPhone_ = std::move(v); }
    const std::string& UID() const { return UID_; }
    void setUID(std::string v) { UID_ = std::move(v); }
    const std::string& PWD() const { return PWD_; }
    void setPWD(std::string v) { PWD_ = std::move(v); }
    bool isRemberPWD() const { return isRemberPWD_; }
    void setIsRemberPWD(bool v) { isRemberPWD_ = v; }

private:
    std::string UPhone_;
    std::string UID_;
    std::string PWD_;
    bool isRemberPWD_ = false;
};
