// The unit application form: entries, checks, cascade, prefill, photos, reset.
#include "controls/CCButton.h"
#include "ui/AlertView.h"
#include "ui/ActionSheet.h"
#include "ui/ImagePickerController.h"
#include "units/ApplicationsFixture.h"

namespace unitstest {
namespace {

TEST_F(ApplicationsTest, TheChecksStopAtTheFirstMissingEntryAndTheNumberMustHoldElevenCharacters) {
    openForm();
    struct Case {
        // A null toast marks the one case that passes the checks and reaches the confirmation.
        const char *name, *address, *contact, *phone, *toast;
    };
    // Each of the first five rows fills one entry more, so the toast must name the first one still
    // empty or wrong. The numbers have 10, 12 and 11 characters, which tries both sides of the
    // limit.
    const Case cases[] = {
        {"", "", "", "", "请填写单位名称"},
        {"锦江宾馆", "", "", "", "请填写单位地址"},
        {"锦江宾馆", "人民南路80号", "", "", "请填写联系人"},
        {"锦江宾馆", "人民南路80号", "陈静", "", "请填写联系电话"},
        {"锦江宾馆", "人民南路80号", "陈静", "1391234567", "请输入11位联系电话"},
        {"锦江宾馆", "人民南路80号", "陈静", "139123456789", "请输入11位联系电话"},
        {"锦江宾馆", "人民南路80号", "陈静", "13912345678", nullptr},
    };
    for (const auto& c : cases) {
        // Without this the 12-character case could pass on the toast left by the 10-character one,
        // as both expect the same text.
        clearToast();
        form().nameField()->setText(c.name);
        form().addressField()->setText(c.address);
        form().contactField()->setText(c.contact);
        form().phoneNo()->setText(c.phone);
        ASSERT_TRUE(press("提交"));
        if (c.toast) {
            EXPECT_EQ(t::toastText(), c.toast) << c.phone;
            EXPECT_EQ(t::visibleAlert(), nullptr);
        } else {
            ASSERT_NE(t::visibleAlert(), nullptr);
            EXPECT_EQ(t::visibleAlert()->message(), "确定提交吗？（包含0张图片）");
            // The alert is cancelled, so even the complete entry sends nothing, and the check
            // after the loop covers all seven cases.
            t::tapAlertButton("取消");
        }
    }
    EXPECT_TRUE(commits().empty());
}

TEST_F(ApplicationsTest, TheConfirmationCountsTheSitePlanAndTheAppearancePhotosOnTheForm) {
    openForm();
    fill();
    // One site plan and two appearance photos make the 3 in the message; after the site plan is
    // deleted it must read 2.
    ASSERT_TRUE(addPhoto(ApplicationAddView::SitePlanLink, 0));
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 1));
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 2));
    ASSERT_TRUE(press("提交"));
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::visibleAlert()->title(), "温馨提示");
    EXPECT_EQ(t::visibleAlert()->message(), "确定提交吗？（包含3张图片）");
    t::tapAlertButton("取消");

    // A deleted site plan is not counted, and its place on the form is given back.
    double lower = form().lowerBlock()->frame().y();
    double content = form().scrollView()->contentSize().height;
    t::tap(form().sitePlanSlot()->delButton());
    t::pump();
    EXPECT_EQ(form().sitePlanSlot(), nullptr);
    EXPECT_FALSE(form().totalPicLabel()->isHidden());
    EXPECT_DOUBLE_EQ(form().lowerBlock()->frame().y(), lower - ApplicationAddView::kSlotHeight);
    EXPECT_DOUBLE_EQ(form().scrollView()->contentSize().height, content - ApplicationAddView::kSlotHeight);
    ASSERT_TRUE(press("提交"));
    EXPECT_EQ(t::visibleAlert()->message(), "确定提交吗？（包含2张图片）");
    t::tapAlertButton("取消");
    EXPECT_TRUE(commits().empty());
}

TEST_F(ApplicationsTest, FiveAppearancePhotosHideTheLinkAndDeletingOneLaysTheRestOutAgain) {
    openForm();
    for (std::size_t i = 0; i < 5; ++i) ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, i)) << i;
    EXPECT_TRUE(form().waiPicLabel()->isHidden());
    // Each photo adds 70 to the content and pushes the remark block down as much, from 60 to 60 +
    // 350 = 410 with five photos.
    EXPECT_DOUBLE_EQ(form().scrollView()->contentSize().height, ApplicationAddView::kContentHeight + 5 * 70);
    EXPECT_DOUBLE_EQ(form().remarkBlock()->frame().y(), 60 + 5 * 70);
    shot("units-application-five-photos");

    // The pointers are taken before the deletion. The second serves only for the tap and must not
    // be used once its photo is gone; the third is compared by identity, to show that the same
    // view moves from index 2 to index 1 instead of being rebuilt.
    CCImagePickerView* second = form().waiArray()[1].get();
    CCImagePickerView* third = form().waiArray()[2].get();
    t::tap(second->delButton());
    t::pump();
    ASSERT_EQ(form().waiArray().size(), 4u);
    EXPECT_EQ(form().waiArray()[1].get(), third);
    // Index 1 lies one slot below the start at 60, so at 130. With four photos left the remark
    // block comes to 60 + 280 = 340.
    EXPECT_DOUBLE_EQ(third->frame().y(), 60 + 70);
    EXPECT_DOUBLE_EQ(form().remarkBlock()->frame().y(), 60 + 4 * 70);
    EXPECT_FALSE(form().waiPicLabel()->isHidden());

    // "重置" takes every photo off; the stored position stays.
    ASSERT_TRUE(press("重置"));
    EXPECT_TRUE(form().waiArray().empty());
    EXPECT_DOUBLE_EQ(form().scrollView()->contentSize().height, ApplicationAddView::kContentHeight);
    EXPECT_DOUBLE_EQ(form().remarkBlock()->frame().y(), 60);
    EXPECT_EQ(form().xLabel()->text(), "104.060000");
}

TEST_F(ApplicationsTest, TakingAPhotoWithoutACameraSaysSoAndOpensNoPicker) {
    openForm();
    ASSERT_TRUE(press(form().waiPicLabel()));
    ASSERT_TRUE(t::tapActionSheetButton("拍照"));
    t::advance(0.6);
    EXPECT_EQ(t::toastText(), "设备不支持拍照");
    // The cast gives null for any other controller on top, so this fails only if a picker was
    // opened.
    EXPECT_EQ(dynamic_cast<ui::ImagePickerController*>(t::topViewController()), nullptr);
    EXPECT_TRUE(form().waiArray().empty());
}

TEST_F(ApplicationsTest, AStreetNameTwoCountiesShareListsOnlyTheChosenCountysCommunities) {
    openForm();
    EXPECT_EQ(form().countieBox()->getDataArray(), (std::vector<std::string>{"锦江区", "青羊区", "武侯区"}));
    // Nothing has been chosen yet: these are the communities under the first county and its first
    // street.
    EXPECT_EQ(form().communityBox()->getDataArray(), (std::vector<std::string>{"红星社区", "东风社区"}));
    // Item 1 is 青羊区. Its first street bears the same name as the first street of 锦江区, so a lookup
    // by street name alone would still list 红星社区 and 东风社区, or mix the two sets.
    form().countieBox()->setComboBoxSelected(1);
    EXPECT_EQ(form().streetBox()->getDataArray(), (std::vector<std::string>{"红星路街道", "少城街道"}));
    EXPECT_EQ(form().communityBox()->getDataArray(), (std::vector<std::string>{"草市社区", "西御社区"}));
    // The second community is chosen because the first is what the box shows by itself; sending
    // 西御社区 proves that the choice was kept through fill() and the submission.
    form().communityBox()->setComboBoxSelected(1);

    // The application at the peer carries the chosen county's community.
    fill();
    ASSERT_TRUE(submit());
    ASSERT_TRUE(sent());
    ASSERT_EQ(peer->applications().size(), 1u);
    const json info = peer->applications()[0].info;
    EXPECT_EQ(info["quxian"], "青羊区");
    EXPECT_EQ(info["Jiedao"], "红星路街道");
    EXPECT_EQ(info["shequ"], "西御社区");
}

TEST_F(ApplicationsTest, ARecordPrefillsTheFormAndPreselectsItsAreaAndType) {
    auto& f = openForm(unitRecord());
    EXPECT_EQ(f.nameField()->text(), "滨江大厦");
    EXPECT_EQ(f.unitTag()->text(), "ZQ-UNIT-0001");
    EXPECT_EQ(f.contactField()->text(), "王强");
    EXPECT_EQ(f.phoneNo()->text(), "13980001234");
    // 青羊区 and 西御社区 are both second in their lists, so boxes left at their defaults would fail
    // here.
    EXPECT_EQ(f.countieBox()->getComboBoxSelectedItem(), "青羊区");
    EXPECT_EQ(f.streetBox()->getComboBoxSelectedItem(), "红星路街道");
    EXPECT_EQ(f.communityBox()->getComboBoxSelectedItem(), "西御社区");
    EXPECT_EQ(f.typeBox()->getComboBoxSelectedItem(), "重点单位");
    // Two buildings: the first shown with its own id, the caption a link offering both.
    EXPECT_EQ(f.buildingField()->text(), "A座");
    EXPECT_EQ(f.siteId(), "B01");
    EXPECT_EQ(f.buildingCaption()->getLinkText(), "建  筑  物：");
    EXPECT_TRUE(press(f.buildingCaption()));
    ASSERT_NE(t::visibleActionSheet(), nullptr);
    EXPECT_EQ(t::visibleActionSheet()->title(), "请选择建筑物");
    // The name and the id must change together; a new name with the old id would send the
    // application to the wrong building.
    ASSERT_TRUE(t::tapActionSheetButton("B座"));
    EXPECT_EQ(f.buildingField()->text(), "B座");
    EXPECT_EQ(f.siteId(), "B02");
    t::advance(0.5);
    shot("units-application-prefilled");
}

TEST_F(ApplicationsTest, UnknownRecordValuesLeaveItemZeroAndAnUnknownTypeSelectsTheLast) {
    json record = unitRecord();
    // A county outside the list drops all three area boxes to item 0. The community falls to 红星社区
    // as well, because the record's own community is not listed under 锦江区.
    record["Countie"] = "成华区";
    record["Unittype"] = "仓储物流";
    record["sitename"] = "主楼";
    record["siteid"] = "B09";
    auto& f = openForm(record);
    EXPECT_EQ(f.countieBox()->getComboBoxSelectedItem(), "锦江区");
    EXPECT_EQ(f.streetBox()->getComboBoxSelectedItem(), "红星路街道");
    EXPECT_EQ(f.communityBox()->getComboBoxSelectedItem(), "红星社区");
    // The type box differs from the area boxes: an unknown type takes the last item, not item 0.
    EXPECT_EQ(f.typeBox()->getComboBoxSelectedItem(), "重点单位");
    // One building: a plain caption.
    EXPECT_EQ(f.buildingCaption()->text(), "建  筑  物：");
    // An empty link text tells the plain caption from the link that two buildings get.
    EXPECT_EQ(f.buildingCaption()->getLinkText(), "");
    EXPECT_EQ(f.siteId(), "B09");
}

TEST_F(ApplicationsTest, ResetClearsTheBuildingAndItsIdSoTheNextApplicationSendsNoneOfThem) {
    auto& f = openForm(unitRecord());
    // The second building is picked first, so the reset has to clear a choice made by hand and not
    // just the prefilled one.
    press(f.buildingCaption());
    ASSERT_TRUE(t::tapActionSheetButton("B座"));
    ASSERT_TRUE(press("重置"));
    EXPECT_EQ(f.buildingField()->text(), "");
    EXPECT_EQ(f.siteId(), "");
    EXPECT_EQ(f.countieBox()->getComboBoxSelectedItem(), "锦江区");
    // The reset emptied the form, and without the required entries the submission would stop at
    // the checks.
    fill();
    ASSERT_TRUE(submit());
    ASSERT_TRUE(sent());
    ASSERT_EQ(commits().size(), 1u);
    json info = infoOf(commits()[0]);
    // Both keys must be sent with empty text. A missing key would read as null here, which is not
    // equal to "".
    EXPECT_EQ(info["siteid"], "");
    EXPECT_EQ(info["sitename"], "");
    // The record stays: still a change of the unit.
    EXPECT_EQ(info["type"], "2");
    EXPECT_EQ(info["id"], "ID-9001");
}

TEST_F(ApplicationsTest, TheLocationButtonClearsAFilledPositionAndFillsAnEmptyOneFromOneFix) {
    auto& f = openForm();
    EXPECT_EQ(f.xLabel()->text(), "104.060000");
    EXPECT_EQ(f.yLabel()->text(), "30.670000");
    ui::View* locate = f.locationButton();
    // The same button does two things, depending on the labels: with a position shown it only
    // clears it, and the next press starts the search for a new one.
    ASSERT_TRUE(press(locate));
    EXPECT_EQ(f.xLabel()->text(), "");
    EXPECT_EQ(f.yLabel()->text(), "");
    ASSERT_TRUE(press(locate));
    ASSERT_NE(f.locationManager(), nullptr);
    EXPECT_TRUE(f.locationManager()->isRunning());
    // The latitude comes first in this call, while the x label shows the longitude: 30.5728 goes
    // to y and 104.0668 to x, each written with six decimals. After this single fix the manager
    // must have stopped.
    f.locationManager()->updateLocation(30.5728, 104.0668);
    t::pump();
    EXPECT_EQ(f.yLabel()->text(), "30.572800");
    EXPECT_EQ(f.xLabel()->text(), "104.066800");
    EXPECT_FALSE(f.locationManager()->isRunning());
}

TEST_F(ApplicationsTest, AFailedAreaRequestSaysSoAndLeavesTheGridEmpty) {
    // The failing route has to be in place before the screen appears and asks for the areas, so
    // the screen is built here by hand.
    server.route("GET", "/port/requestschanged/*/AddRequest/",
                 peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "区域数据获取失败"}}));
    screen = std::make_shared<ModifyApplicationController>();
    show(screen);
    ASSERT_TRUE(waitFor([&] { return t::toastText() == "区域数据获取失败"; }));
    EXPECT_TRUE(form().countieBox()->getDataArray().empty());
    // With no items there is nothing to select, and the box answers with empty text.
    EXPECT_EQ(form().countieBox()->getComboBoxSelectedItem(), "");
}

TEST_F(ApplicationsTest, TheFormLooksRightAndMovesAFieldAboveTheKeyboard) {
    openForm();
    fill();
    ASSERT_TRUE(addPhoto(ApplicationAddView::SitePlanLink, 0));
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 1, "正门"));
    // Filling in and adding photos may have scrolled the form, so it is put back to the top, where
    // the captions below are expected.
    form().scrollView()->setContentOffset({0, 0});
    t::pump();
    // Every caption of the visible rows is on screen, none hidden by another.
    for (const char* caption : {"大  网  格：", "单位名称：", "单位坐标：", "联系电话："}) {
        auto* label = t::findByText(caption, form().scrollView());
        ASSERT_NE(label, nullptr) << caption;
        EXPECT_TRUE(t::isOnScreen(label)) << caption;
    }
    shot("units-application-form");

    // The phone field lies under a 216-point keyboard: the screen moves up by the difference.
    double y0 = screen->view()->frame().y();
    form().scrollView()->setContentOffset({0, 0});
    t::pump();
    ASSERT_TRUE(t::tap(form().phoneNo()));
    t::advance(0.5);
    EXPECT_LT(screen->view()->frame().y(), y0);
    form().phoneNo()->resignFirstResponder();
    t::advance(0.5);
    // Once the field gives up the focus the screen must return exactly to where it was, or each
    // use of the keyboard would leave it shifted.
    EXPECT_DOUBLE_EQ(screen->view()->frame().y(), y0);
}

}  // namespace
}  // namespace unitstest
