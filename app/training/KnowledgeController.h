#pragma once
#include "kit/SegmentContainerController.h"

class KnowledgeListView;

// Laws and common knowledge under a segmented switch; each list is made when
// its segment is first chosen and then kept.
class KnowledgeController : public SegmentContainerController {
public:
    KnowledgeController();

    // The list of a segment (nullptr before it was first shown).
    KnowledgeListView* list(int index) const;
};
