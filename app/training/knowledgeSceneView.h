#pragma once
#include "training/KnowledgeListView.h"

// Fire-safety common knowledge ("消防常识"); a tap opens detail view 1.
class knowledgeSceneView : public KnowledgeListView {
public:
    explicit knowledgeSceneView(const ui::Rect& frame)
        : KnowledgeListView(frame, {"常识类别：", "--全部常识类别--", "port/fireinformation/commonsence/%@",
                                    "port/fireinformation/commonsence/%i/%@", 1}) {}
};
