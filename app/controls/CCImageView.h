#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ui/Control.h"

class CCImageViewDelegate;
namespace os {
class HttpConnection;
struct HttpResponse;
}  // namespace os
namespace ui {
class ActivityIndicatorView;
class Image;
class ScrollLayer;
class TextLayer;
}  // namespace ui

// The picture view of every screen: a picture given in memory or fetched
// from a URL through a file cache in the temporary folder (one file per
// address, named by the upper-case MD5 of the address; only pictures that
// decoded are kept, written atomically; one that fails when it is first
// drawn leaves an empty file, and its address then shows the failure from
// the cache, fetching and decoding nothing, until the temporary folder is
// emptied). A fetched picture is decoded for
// what the view draws: a plain one to the view's pixels at the screen's
// scale, a pan-and-pinch one to the toolkit's general bound; the view keeps
// no bytes of it once shown. Styles:
//   0  plain picture, tap reports; failure: placeholder (bad bytes: "加载失败")
//   1  fitted to the width with pan and pinch; reports once loaded
//   2  plain picture, tap reports; failure: placeholder
//   3  as 1 (small spinner frame)
// It can draw a location marker at a point of a 1024 × 768 reference space.
class CCImageView : public ui::Control {
public:
    static constexpr double kTimeout = 20.0;
    // The server pictures one screen shows at most: each is a view and a
    // download, and a record may list any number of them.
    static constexpr std::size_t kMaxPerScreen = 100;
    static constexpr double kPanStep = 40;    // a drag moves the picture in steps above this
    static constexpr double kMaxScale = 3.0;  // pinch snaps back to this on release
    static constexpr double kPinchLimit = 3.5;

    CCImageView(const ui::Rect& frame, int style);
    ~CCImageView() override;

    // A URL from a server reply: a text, or the JSON null (failure display).
    void startLoadNet(const std::string& url);
    void startLoadNet(const nlohmann::json& url);
    void startLoadLocal(const std::shared_ptr<ui::Image>& image);
    void stopLoad();
    void locationPointX(double x, double y);

    CCImageViewDelegate* delegate() const { return delegate_; }
    void setDelegate(CCImageViewDelegate* d) { delegate_ = d; }
    const std::shared_ptr<ui::Image>& placeHolder() const { return placeHolder_; }
    void setPlaceHolder(std::shared_ptr<ui::Image> p) { placeHolder_ = std::move(p); }
    const std::shared_ptr<ui::Image>& image() const { return image_; }
    void setImage(std::shared_ptr<ui::Image> image) { image_ = std::move(image); }

    // The cache file of an address (trimmed, spaces as "%20"); "" for an empty address.
    static std::string cachePathFor(const std::string& url);
    // The address as it is requested and keyed: trimmed, spaces as "%20".
    static std::string normalizedUrl(const std::string& url);

    // --- state, for screens and tests ---
    int style() const { return style_; }
    const std::string& imageUrl() const { return imageUrl_; }
    bool isLoadEnded() const { return isLoadEnded_; }
    bool canTranslateOrScroll() const { return canTranslateOrScroll_; }
    double currentScale() const { return currentScale_; }
    ui::Size originSize() const { return originSize_; }
    bool isLoading() const;
    // The device pixels a fetched picture is decoded for (empty: the general bound).
    ui::Size drawnPixels() const;
    ui::Layer& baseLayer() const;
    ui::Layer& imageLayer() const;
    ui::TextLayer& toastLayer() const { return *toastLayer_; }
    ui::ActivityIndicatorView& indicatorView() const { return *indicatorView_; }

    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesMoved(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesCancelled(const ui::TouchSet& touches, ui::Event* event) override;

private:
    // Shows a picture (nothing: the failure display), fetched through the
    // cache file given; watched in case it fails when it is drawn.
    void loadedSuccess(std::shared_ptr<ui::Image> picture, const std::string& cachePath = {});
    void watch(const std::shared_ptr<ui::Image>& picture, const std::string& cachePath);
    // The picture shown failed when drawn: no picture, as bytes that are none.
    void pictureFailed(const std::string& cachePath);
    void loadFail();
    void imageViewAction();
    void finished(std::uint64_t generation, const os::HttpResponse& response, const std::string& cachePath);
    void showPlaceholder();
    void setPictureBounds(ui::Size size);
    void clampToEdges(double dx, double dy, bool directional);
    static ui::TouchSet fingers(const ui::TouchSet& touches, ui::Event* event);

    int style_;
    std::string imageUrl_;
    std::shared_ptr<os::HttpConnection> conn_;
    std::string imageData_;
    std::shared_ptr<ui::Image> image_;
    std::shared_ptr<ui::Image> placeHolder_;
    CCImageViewDelegate* delegate_ = nullptr;
    bool isLoadEnded_ = false;
    bool canTranslateOrScroll_ = false;
    bool tapTarget_ = false;
    ui::Size originSize_;
    double currentScale_ = 1.0;
    ui::Point startPoint_;
    ui::Point originPoint_;
    double startDisc_ = 0;
    bool isScaleToSmall_ = false;
    std::uint64_t generation_ = 0;

    std::shared_ptr<ui::ScrollLayer> baseLayer_;
    std::shared_ptr<ui::Layer> imageLayer_;
    std::shared_ptr<ui::ActivityIndicatorView> indicatorView_;
    std::shared_ptr<ui::TextLayer> toastLayer_;
};
