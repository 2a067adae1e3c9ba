#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ui/Control.h"
#include "ui/ImageDecoder.h"
#include "ui/ImageLoadQueue.h"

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
// the cache, fetching and decoding nothing, while the file is kept; the
// cache is bounded in bytes, least recently used out: CCImageCache). A
// fetch takes one of its server's places (ImageLoadQueue) and counts the
// picture cap within the app's bytes in flight until its reply is in (then
// the reply's bytes); it gives its place up when its view leaves the screen
// while others wait; the reply's bytes are moved to the decoder. Reading the cache, decoding and writing the cache happen on the
// picture decoder's worker, the spinner turning meanwhile; a result that
// comes back after the view was stopped or given another address is
// dropped. A fetched picture is decoded for what the view draws: a plain
// one to the view's pixels at the screen's scale, a pan-and-pinch one to
// the view's width in pixels (zoomed in, a finer one is decoded aside for
// the zoom and shown when it comes); the view keeps no bytes of it once
// shown. A large picture given in memory that is not decoded yet, or has
// many more pixels than the view draws, is scaled to what is drawn aside
// too (image() stays the picture given). Styles:
//   0  plain picture, tap reports; failure: placeholder (bad bytes: "加载失败")
//   1  fitted to the width with pan and pinch; reports once loaded
//   2  plain picture, tap reports; failure: placeholder
//   3  as 1 (small spinner frame)
// It can draw a location marker at a point of a 1024 × 768 reference space.
class CCImageView : public ui::Control {
public:
    static constexpr double kTimeout = 20.0;
    // A reply of another status than success is read as an envelope up to this size.
    static constexpr std::size_t kEnvelopeBytes = std::size_t(1) << 20;
    // The server pictures one screen shows at most: each is a view and a
    // download, and a record may list any number of them.
    static constexpr std::size_t kMaxPerScreen = 100;
    static constexpr double kPanStep = 40;    // a drag moves the picture in steps above this
    static constexpr double kMaxScale = 3.0;  // pinch snaps back to this on release
    static constexpr double kPinchLimit = 3.5;
    // A picture given in memory of at most these pixels is drawn as it is,
    // whatever the view's size (decoded, if it is not yet, when first drawn:
    // a few milliseconds).
    static constexpr double kDrawnAsGiven = 1 << 20;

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
    // Loading: waiting for its place, fetching or decoding.
    bool isLoading() const;
    // Waiting to come on screen, or for the loads in flight to leave a place.
    bool isWaitingForScreen() const;
    // The device pixels a fetched picture is decoded for: the view's, or for
    // pan and pinch its width alone (at zoom 1).
    ui::Size drawnPixels() const;
    // The zoom the shown pixels were made for (1 until a finer picture came).
    double detailScale() const { return detailScale_; }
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
    // `drawn`: the pixels drawn for it, when not the picture itself.
    void loadedSuccess(std::shared_ptr<ui::Image> picture, const std::string& cachePath = {},
                       std::shared_ptr<ui::Image> drawn = nullptr);
    // A picture decoded aside: reads the cache or takes a download's bytes.
    struct Decoded;
    void decodeAside(std::function<Decoded()> work, const std::string& cachePath);
    void fetch(const std::string& cachePath);
    // The load's turn came: the cache file, else the network.
    void beginLoad(const std::string& cachePath);
    // Its place goes to the next view.
    void endLoad();
    // Bytes past what loads may hold for the decoder: kept in a file until decoded.
    void spill(std::shared_ptr<std::string> bytes, const std::string& cachePath);
    // Asks for pixels as fine as the zoom needs, or goes back to the first ones.
    void updateDetail();
    // Draws the marker into a picture whose zoom-1 width in pixels is baseWidth.
    static std::shared_ptr<ui::Image> marked(const ui::Image& picture, double x, double y, double baseWidth);
    void watch(const std::shared_ptr<ui::Image>& picture, const std::string& cachePath);
    // The picture shown failed when drawn: no picture, as bytes that are none.
    void pictureFailed(const std::string& cachePath);
    void loadFail();
    void imageViewAction();
    // The fetch's reply: its body is moved to the decoder, never copied.
    void finished(std::uint64_t generation, os::HttpResponse& response, const std::string& cachePath);
    // The load left its place for a view off screen: the fetch stops, to be asked again.
    void giveUpFetch();
    void showPlaceholder();
    void setPictureBounds(ui::Size size);
    void clampToEdges(double dx, double dy, bool directional);
    static ui::TouchSet fingers(const ui::TouchSet& touches, ui::Event* event);

    // A 206 reply of the part asked for: the picture whole (in the body),
    // or its part kept and the rest asked for once it fits, or a picture
    // past the cap (the response fails). False: not that part.
    bool tookPart(os::HttpResponse& response, const std::string& cachePath);
    // What was held of a picture goes, with its room.
    void dropPartial();
    // Asks again for the picture whole, as long as `length` (or the cap).
    void fetchWhole(long long length, const std::string& cachePath);

    int style_;
    std::string imageUrl_;
    std::shared_ptr<os::HttpConnection> conn_;
    // What the fetch of a picture holds between its requests.
    struct Partial {
        std::string bytes;        // its first bytes, from earlier replies
        std::uint64_t total = 0;  // its whole length, once a reply said it
        std::string validator;    // the strong ETag or Last-Modified they came with
        std::size_t whole = 0;    // > 0: asked whole (no range), as long as this
    };
    Partial partial_;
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
    std::shared_ptr<ui::ImageDecoder::Job> decodeJob_;
    std::shared_ptr<ui::ImageLoadQueue::Load> load_;
    // The pixels shown at zoom 1 (marked once a marker is drawn), and what
    // gives finer ones for a width in pixels (nothing: none finer).
    std::shared_ptr<ui::Image> base_;
    std::function<std::shared_ptr<ui::Image>(double)> detail_;
    std::shared_ptr<ui::ImageDecoder::Job> detailJob_;
    double detailScale_ = 1.0;
    double detailAsked_ = 1.0;
    bool hasMarker_ = false;
    ui::Point marker_;

    std::shared_ptr<ui::ScrollLayer> baseLayer_;
    std::shared_ptr<ui::Layer> imageLayer_;
    std::shared_ptr<ui::ActivityIndicatorView> indicatorView_;
    std::shared_ptr<ui::TextLayer> toastLayer_;
};
