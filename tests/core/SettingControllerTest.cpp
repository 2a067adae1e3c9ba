// The settings screen: the three switches and what they do to a running
// alarm, the inbox row, help, about and the personal information.
#include "Model/UserLoginModel.h"
#include "Model/UserModel.h"
#include "PushFixture.h"
#include "os/SystemSound.h"
#include "shell/PushViewController.h"
#include "shell/SettingController.h"
#include "testsupport/Paths.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/TableView.h"

namespace {

namespace t = ui::testing;

class SettingsTest : public pushtest::PushTest {
protected:
    // Each call makes a new screen and replaces the fixture's pointer, so a reference from an
    // earlier call must not be used afterwards. The half second lets the push transition run.
    SettingController& open() {
        settings = std::make_shared<SettingController>();
        nav().pushViewController(settings, true);
        t::advance(0.5);
        return *settings;
    }
    // A failed ASSERT here leaves only this helper, not the test, so callers still check what the
    // tap should have brought about.
    void tapRow(int section, int row) {
        ASSERT_TRUE(t::selectRow(settings->tableView(), {section, row}));
        t::advance(0.5);
    }
    std::shared_ptr<SettingController> settings;
};

// All three settings start on. One tap must clear both the button and the stored value, and the
// push switch must also end or renew the registration for remote notifications.
TEST_F(SettingsTest, SwitchesShowAndSaveTheirSettings) {
    launchConnected();
    SettingController& s = open();
    t::writeShot(*app_->window(), "core_settings", 2.0, testsupport::shotsDir());
    auto& d = os::UserDefaults::standard();
    struct Case {
        ui::Button* button;
        const char* key;
    };
    // Taking the buttons and keys as pairs also proves that no switch writes to another's key:
    // each stored value is read right after its own tap.
    for (const Case& c : {Case{s.switchPush(), "pushu_on"}, Case{s.switchVoice(), "push_voice"},
                          Case{s.switchVibrate(), "push_vibrate"}}) {
        ASSERT_NE(c.button, nullptr) << c.key;
        EXPECT_TRUE(c.button->isSelected()) << c.key;
        ASSERT_TRUE(t::tap(c.button)) << c.key;
        EXPECT_FALSE(c.button->isSelected()) << c.key;
        EXPECT_FALSE(d.boolForKey(c.key)) << c.key;
    }
    // The push switch was turned off in the first round of the loop and has not been touched
    // since.
    EXPECT_FALSE(os::PushClient::shared().isRegisteredForRemoteNotifications());

    ASSERT_TRUE(t::tap(s.switchPush()));
    EXPECT_TRUE(d.boolForKey("pushu_on"));
    EXPECT_TRUE(os::PushClient::shared().isRegisteredForRemoteNotifications());
    EXPECT_EQ(os::PushClient::shared().registeredTypes(), 7u);

    // A new screen reads the saved values.
    t::tap(s.backButton());
    t::advance(0.5);
    // Push was turned on again and the other two were left off, so a screen that showed defaults
    // instead of the saved values would fail here.
    SettingController& again = open();
    EXPECT_TRUE(again.switchPush()->isSelected());
    EXPECT_FALSE(again.switchVoice()->isSelected());
    EXPECT_FALSE(again.switchVibrate()->isSelected());
}

// The two outputs of one alarm are switched off separately: sound first, then vibration.
TEST_F(SettingsTest, SoundOffStopsTheLoopAndVibrationOffEndsTheRepetition) {
    launchConnected();
    SettingController& s = open();
    deliverKind("0");
    ASSERT_TRUE(CCPlayer::sharedInstance().firePlayer()->isPlaying());
    ASSERT_TRUE(app_->isVibrating());

    // No time passes between this tap and the check, so the player must stop within the tap
    // itself.
    t::tap(s.switchVoice());
    EXPECT_FALSE(CCPlayer::sharedInstance().firePlayer()->isPlaying());
    // On again: nothing plays until the next message.
    t::tap(s.switchVoice());
    t::advance(0.2);
    EXPECT_FALSE(CCPlayer::sharedInstance().firePlayer()->isPlaying());

    t::tap(s.switchVibrate());
    t::advance(1.0);
    EXPECT_FALSE(app_->isVibrating());
    // The count is taken after the vibration has ended; three more seconds without a new one show
    // that no repetition is left pending.
    int count = os::SoundEvents::countSystemSound(os::SystemSound::kVibrate);
    t::advance(3.0);
    EXPECT_EQ(os::SoundEvents::countSystemSound(os::SystemSound::kVibrate), count);
}

TEST_F(SettingsTest, TheFirstRowOpensTheInbox) {
    launch();
    open();
    tapRow(0, 0);
    EXPECT_NE(dynamic_cast<PushViewController*>(nav().topViewController()), nullptr);
}

TEST_F(SettingsTest, HelpCallsTheSupportLineOnlyOnConfirmAndAboutShowsTheVersion) {
    launch();
    open();
    // A reference to the application's own list, so URLs opened by later taps appear in it.
    auto& opened = ui::Application::shared().openedURLs();
    tapRow(1, 1);
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::visibleAlert()->title(), "帮助");
    EXPECT_EQ(t::visibleAlert()->message(),
              std::string("技术支持:") + SettingController::kSupportPhone + "\n早上9：00 - 晚上18：00");
    ASSERT_TRUE(t::tapAlertButton("取消"));
    EXPECT_TRUE(opened.empty());
    // The first alert went away with its cancel button, so the row is tapped again to get a new
    // one to confirm.
    tapRow(1, 1);
    ASSERT_TRUE(t::tapAlertButton("确定"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::string("telprompt://") + SettingController::kSupportPhone);

    tapRow(1, 2);
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::visibleAlert()->title(), "关于");
    EXPECT_EQ(t::visibleAlert()->message(), "版本：Version 1.0 \nBuild: 1");
    EXPECT_EQ(t::visibleAlert()->numberOfButtons(), 1);
    ASSERT_TRUE(t::tapAlertButton("取消"));
    // Still the single URL from the help row: closing the about alert opens nothing.
    EXPECT_EQ(opened.size(), 1u);
}

// The text is joined from three sources, the user model, the login model and the saved login
// reply, which are all set before the screen opens.
TEST_F(SettingsTest, PersonalInformationIsBuiltOnceWithNoneForMissingQualifications) {
    launch();
    auto user = std::make_shared<UserModel>();
    user->setName("张三");
    user->setBelongcenter("市中心");
    user->setUnit("演示单位");
    user->setUserType("值班员");
    StaticModel::setUserModel(user);
    auto login = std::make_shared<UserLoginModel>();
    login->setUID("demo");
    login->setUPhone(pushtest::kPhone);
    StaticModel::setUserLoginModel(login);
    // The qualification is present but null and the certificate number is absent; both must read 无
    // in the alert.
    os::UserDefaults::standard().setObject(
        {{"returnStatus", {{{"DataCenter", "数据中心一"}, {"VocationalQualification", nullptr}}}}}, "login_data");
    open();
    tapRow(1, 0);
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::visibleAlert()->title(), "个人信息");
    const std::string expected =
        "所属数据中心：数据中心一\n所属监控中心：市中心\n所属单位：演示单位\n用户角色：值班员\n用户姓名：张三\n"
        "用户账号：demo\n手机终端号：13800000000\n职业资格：无\n证书编号：无";
    EXPECT_EQ(t::visibleAlert()->message(), expected);
    ASSERT_TRUE(t::tapAlertButton("取消"));

    // This is the same object the session store was given, so the change is visible to the screen.
    // The alert must still show 张三, because the text is kept for as long as the screen lives.
    user->setName("李四");
    tapRow(1, 0);
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::visibleAlert()->message(), expected);
    t::tapAlertButton("取消");

    // No saved login reply at all: still an alert, without faults.
    os::UserDefaults::standard().setObject(nlohmann::json("garbage"), "login_data");
    t::tap(settings->backButton());
    t::advance(0.5);
    // A new screen is needed, as the old one would go on showing its kept text. With a plain
    // string saved instead of an object, the data centre line stays blank after its colon.
    open();
    tapRow(1, 0);
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_NE(t::visibleAlert()->message().find("所属数据中心：\n"), std::string::npos);
}

}  // namespace
