#pragma once
#include <memory>
#include <string>
#include <vector>

#include "controls/CCComboBoxDelegate.h"
#include "kit/ScreenFrameController.h"
#include "ui/TextFieldDelegate.h"
#include "video/PlayerConnection.h"
#include "video/ZQVideoPlayerDelegate.h"

class BNetworkHelper;
class CCButton;
class CCComboBox;
class CCDialogView;
class CCImageView;
class CCLabel;
class PaintingView;
class TextField;

// One camera live: the picture, channel choice, listen, talk and the
// snapshot with its upload. The library is reached from the connection's
// step queue; results come back here on the main thread.
class ZQPlayerView : public ScreenFrameController,
                     public CCComboBoxDelegate,
                     public ZQVideoPlayerDelegate,
                     public ui::TextFieldDelegate {
public:
    static constexpr int kTalkTag = 101, kHearTag = 102, kCaptureTag = 103;

    ZQPlayerView();
    ~ZQPlayerView() override;

    void setChannelName(std::vector<std::string> v) { channelName_ = std::move(v); }
    void setChanelInteger(std::vector<std::string> v) { chanelInteger_ = std::move(v); }
    // Address, port, serial number, user name, password, stream code.
    void setCameraContentsArray(std::vector<std::string> v) { cameraContentsArray_ = std::move(v); }
    const std::vector<std::string>& channelName() const { return channelName_; }
    const std::vector<std::string>& chanelInteger() const { return chanelInteger_; }
    const std::vector<std::string>& cameraContentsArray() const { return cameraContentsArray_; }

    // Least time between two pictures shown (tests make it 0).
    void setDisplayPause(double seconds);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    void clickAction(ui::View* sender) override;
    void selected(CCComboBox* comboBox, unsigned index) override;
    bool textFieldShouldReturn(ui::TextField* textField) override;

    void DirectConnectVideo();
    void successInUI(const PlayerConnection::Result& r);
    void failInUI(const PlayerConnection::Result& r);
    void loadUploadView(const std::string& path, const std::string& name);
    void commitPic();
    // What the person is told when the snapshot upload's outcome is unknown.
    static std::string snapshotUnknown(bool answered);
    void startRecord() { link_->startRecord(); }
    void stopRecord() { link_->stopRecord(); }

    int chanel() const { return chanel_; }
    PaintingView* paintView() const { return PaintView.get(); }
    CCLabel* statusLabel() const { return _titleLabel.get(); }
    const std::shared_ptr<PlayerConnection>& connection() const { return link_; }
    // The snapshot file's name for a channel and a time stamp, with a suffix
    // when that name is taken in the folder ("2_20261212101010", "..._1", ...).
    static std::string snapshotName(const std::string& folder, int channel, const std::string& stamp);

private:
    static void deliver(std::weak_ptr<ui::ViewController> screen, const PlayerConnection::Result& r);
    void startCapture(yuv_t* picture);
    PlayerConnection::Camera camera() const;
    void setButtonsEnabled(bool on);

    std::vector<std::string> channelName_, chanelInteger_, cameraContentsArray_;
    int chanel_ = 0;
    std::shared_ptr<PlayerConnection> link_;
    std::shared_ptr<CCLabel> _titleLabel, _textConboBox;
    std::shared_ptr<CCComboBox> _comboBox;
    std::shared_ptr<PaintingView> PaintView;
    std::shared_ptr<CCButton> _btnSpeak, _btnHear, _btnCapture;
    std::shared_ptr<BNetworkHelper> _netwokHelper;
    std::shared_ptr<CCDialogView> _dialogView;
    std::shared_ptr<ui::View> _contentView;
    std::shared_ptr<CCImageView> _imageView;
    std::shared_ptr<TextField> _descField, _remarkField;
    bool closed_ = false;
};
