#pragma once
#include <memory>
#include <string>
#include <vector>

#include "os/CameraReader.h"
#include "os/RunLoop.h"
#include "ui/ViewController.h"

class CCLabel;
class CommonZBarControllerDelegate;
namespace ui {
class Button;
class CameraSourcePicker;
class ImageView;
}  // namespace ui

// The bar-code and QR-code scanner: the camera preview with a hint, a framed
// scan window and a sweeping scan line. The first frame with codes in it is
// handed to the delegate as one text; the reader then stays stopped.
class CommonZBarController : public ui::ViewController {
public:
    static constexpr double kLineInterval = 0.02;
    static constexpr int kLineSteps = 130;

    CommonZBarController();
    ~CommonZBarController() override;

    CommonZBarControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(CommonZBarControllerDelegate* d) { delegate_ = d; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void clickAction(ui::View* sender);
    void move();
    // The reader's report of the symbols read from a frame.
    void readerViewDidReadSymbols(const std::vector<os::ScannedSymbol>& symbols, const os::CameraFrame& frame);

    os::CameraReader& readerView() { return reader_; }
    ui::ImageView* preview() const { return preview_.get(); }
    ui::ImageView* line() const { return line_.get(); }
    // The pictures of the stand-in camera's folder to hold up (none for one picture).
    ui::CameraSourcePicker* picker() const { return picker_.get(); }
    int num() const { return num_; }
    bool upOrdown() const { return upOrdown_; }

private:
    void showFrame(const os::CameraFrame& frame);

    os::CameraReader reader_;
    std::string shownPath_;
    std::shared_ptr<ui::ImageView> preview_;
    std::shared_ptr<ui::ImageView> line_;
    std::shared_ptr<ui::CameraSourcePicker> picker_;
    os::RunLoop::TimerId timer_ = 0;
    int num_ = 0;
    bool upOrdown_ = false;
    CommonZBarControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::Button> back_;
    std::shared_ptr<CCLabel> titleLabel_;
};
