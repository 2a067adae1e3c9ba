#pragma once
#include "kit/SegmentContainerController.h"

class NewsListView;

// News: fire news, centre news and project news under a segmented switch;
// each list is made when its segment is first chosen and then kept.
class FireNewsController : public SegmentContainerController {
public:
    FireNewsController();

    // The list of a segment (nullptr before it was first shown).
    NewsListView* list(int index) const;
};
