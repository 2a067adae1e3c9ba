#pragma once
#include <string>

#include "kit/WholeListController.h"

// The events of one transmission gateway over the last month.
class NetOnlineHistoryController : public WholeListController {
public:
    NetOnlineHistoryController();

    // The gateway's address.
    const std::string& getWay() const { return getWay_; }
    void setGetWay(std::string address) { getWay_ = std::move(address); }

protected:
    BNetworkHelper::Parameters parameters() const override { return {{"No", getWay_}}; }

private:
    std::string getWay_;
};
