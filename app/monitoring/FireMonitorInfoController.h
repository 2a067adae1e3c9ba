#pragma once
#include "monitoring/AlarmInfoController.h"

// The record of a fire alarm ("火警详情").
class FireMonitorInfoController : public AlarmInfoController {
public:
    FireMonitorInfoController() = default;

protected:
    RecordConfig recordConfig() const override;
};
