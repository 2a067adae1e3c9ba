/*
 * Lays out one check-in for reading. viewDidLoad takes the same field layout as the entry form,
 * fills it from the record, blocks editing of the description and places the photos below it. The
 * scrolled height is worked out last, because it depends on whether there are photos.
 */
#include "office/AttendanceDetailController.h"

#include "controls/CCImagePickerViewNet.h"
#include "controls/CCLabel.h"
#include "kit/ServerReply.h"
#include "office/AttendanceFields.h"
#include "office/NetPhotos.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/TextView.h"

AttendanceDetailController::AttendanceDetailController() : ScreenFrameController(TabBar::Leave) {}

void AttendanceDetailController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    setThemeTitle("考勤记录详情");
    const ui::Rect page = view()->bounds();
    double w = page.width();
    _scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, w, page.height()));
    _scrollView->setAutoresizingMask(ui::View::FlexibleHeight);
    view()->addSubview(_scrollView);

    AttendanceFields fields = AttendanceFields::build(*_scrollView, w);
    fields.date->setText(ServerReply::text(_dict, "Date"));
    fields.time->setText(ServerReply::text(_dict, "Time"));
    fields.longitude->setText("经度 " + ServerReply::text(_dict, "fLongitude"));
    fields.latitude->setText("纬度 " + ServerReply::text(_dict, "fLatitude"));
    fields.textView->setText(ServerReply::text(_dict, "Description"));
    fields.textView->setEditable(false);
    longitude_ = fields.longitude;
    latitude_ = fields.latitude;
    textView_ = fields.textView;

    // Photos begin 5 below the description box; the three keys name the joined lists of addresses,
    // times and descriptions.
    photos_ = NetPhotos::add(*_scrollView, _dict, {"PicUrl", "PicTime", "PicDescription"}, ",",
                             ui::Rect(0, fields.bottom + 5, w - 10, kPhotoHeight), kPhotoPitch);
    // Without photos the description box ends the page: it ends at 188, so the content is 198
    // high. With photos, the last one's lower edge counts instead.
    double bottom = photos_.empty() ? fields.bottom : photos_.back()->frame().maxY();
    _scrollView->setContentSize(ui::Size(w, bottom + 10));
}
