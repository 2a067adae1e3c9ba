#pragma once
#include "kit/SegmentContainerController.h"

class DuchaStatisticsView;
class ZuoyeStatisticsView;

// Inspection statistics (fourth page of the statistics group): work
// statistics, supervision and patrol tasks under a segmented switch. Each
// view is made on its first segment and kept with its choices and lists.
class SuperviseController : public SegmentContainerController {
public:
    SuperviseController();

    ZuoyeStatisticsView* zuoyeView() const;
    DuchaStatisticsView* duchaView() const;
    DuchaStatisticsView* xunchaView() const;
};
