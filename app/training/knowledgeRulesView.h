#pragma once
#include "training/KnowledgeListView.h"

// Fire laws and regulations ("消防法规"); a tap opens detail view 0.
class knowledgeRulesView : public KnowledgeListView {
public:
    explicit knowledgeRulesView(const ui::Rect& frame)
        : KnowledgeListView(frame, {"法规类别：", "--全部法规类别--", "port/fireinformation/laws/%@",
                                    "port/fireinformation/laws/%i/%@", 0}) {}
};
