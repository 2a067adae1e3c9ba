/*
 * Fills a segmented screen with the law and common knowledge lists and serves as the host whose
 * navigation stack opens their tapped rows.
 */
#include "training/KnowledgeController.h"

#include "training/knowledgeRulesView.h"
#include "training/knowledgeSceneView.h"

KnowledgeController::KnowledgeController() : SegmentContainerController({}, TabBar::Show) {
    setSegments({InfoListView::segment<knowledgeRulesView>("消防法规", this),
                 InfoListView::segment<knowledgeSceneView>("消防常识", this)});
}

KnowledgeListView* KnowledgeController::list(int index) const {
    return dynamic_cast<KnowledgeListView*>(pageView(index));
}
