#pragma once
#include "monitoring/AlarmInfoController.h"

// The record of a fault ("故障详情").
class FaultInfoViewController : public AlarmInfoController {
public:
    FaultInfoViewController() = default;

protected:
    RecordConfig recordConfig() const override;
};
