/*
 * Hands the four record keys and their widths to the shared cell base.
 */
#include "maintenance/CustomTableViewCellView.h"

CustomTableViewCellView::CustomTableViewCellView(const ui::Rect& frame)
    : CCSimpleTableViewCellContent(frame, {"Taskname", "Tasktype", "Cutofftime", "Total"}, {80, 80, 80, 80}) {
    setColumnStyle(13, 0);
}
